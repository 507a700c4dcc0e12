/* Appends the signal state of this process and of its parent to the file that
 * KESTRUNE_SIGNAL_STATE names, a line each: "self|parent <pid> <blocked> <ignored>", the masks
 * in hexadecimal as /proc shows them. Prints nothing, so that it plays a `find` that lists no
 * port. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void record(FILE* out, const char* role, long pid)
{
    char path[64], line[256], blocked[32] = "?", ignored[32] = "?";
    snprintf(path, sizeof path, "/proc/%ld/status", pid);
    FILE* status = fopen(path, "r");
    while (status && fgets(line, sizeof line, status)) {
        sscanf(line, "SigBlk: %31s", blocked);
        sscanf(line, "SigIgn: %31s", ignored);
    }
    if (status)
        fclose(status);
    fprintf(out, "%s %ld %s %s\n", role, pid, blocked, ignored);
}

int main(void)
{
    const char* file = getenv("KESTRUNE_SIGNAL_STATE");
    FILE* out = file ? fopen(file, "a") : NULL;
    if (!out)
        return 2;
    record(out, "self", (long)getpid());
    record(out, "parent", (long)getppid());
    return fclose(out) == 0 ? 0 : 2;
}
