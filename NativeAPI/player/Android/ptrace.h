#pragma once
// logcat writers of the Android build: one entry of information priority each, nothing for a
// null tag.

void trace(const char* tag, const char* text);
void tracef(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
