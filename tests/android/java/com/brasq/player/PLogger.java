package com.brasq.player;

import java.util.ArrayList;
import java.util.List;

/** The application's Java logger for tests: records the tag and file it is given. */
public final class PLogger {
    private static final List<String> CALLS = new ArrayList<>();

    private PLogger() {
    }

    public static synchronized void setTag(String tag) {
        CALLS.add("setTag " + tag);
    }

    public static synchronized void setLogFile(String path) {
        CALLS.add("setLogFile " + path);
    }

    /** Writes a line into the native logger at that address (0: none). */
    public static native void PLoggerWrite(long logger, String text);

    /** The calls so far, one a line; clears them. */
    public static synchronized String takeCalls() {
        String calls = String.join("\n", CALLS);
        CALLS.clear();
        return calls;
    }
}
