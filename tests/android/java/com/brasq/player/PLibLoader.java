package com.brasq.player;

import java.util.ArrayList;
import java.util.List;

/** The application's library loader for tests: records each call and answers as scripted. */
public final class PLibLoader {
    private static final List<String> CALLS = new ArrayList<>();
    private static boolean loads = true;
    private static boolean throwsOnLoad = false;

    private PLibLoader() {
    }

    public static synchronized boolean staticLoad(String name) {
        CALLS.add("staticLoad " + name);
        if (throwsOnLoad) {
            throw new IllegalStateException("scripted failure");
        }
        return loads;
    }

    public static synchronized void registerForDelayedLoad(String name) {
        CALLS.add("registerForDelayedLoad " + name);
    }

    /** What staticLoad does from now on: answer true, false, or throw. */
    public static synchronized void script(boolean answer, boolean throwIt) {
        loads = answer;
        throwsOnLoad = throwIt;
    }

    /** The calls so far, one a line; clears them. */
    public static synchronized String takeCalls() {
        String calls = String.join("\n", CALLS);
        CALLS.clear();
        return calls;
    }
}
