package kestrune.test;

import java.util.ArrayList;
import java.util.List;

/** The calls a test class has had, for the tests to take one a line. */
public final class CallLog {
    private final List<String> calls = new ArrayList<>();

    public synchronized void add(String call) {
        calls.add(call);
    }

    /** The calls so far, one a line; clears them. */
    public synchronized String take() {
        String taken = String.join("\n", calls);
        calls.clear();
        return taken;
    }
}
