package kestrune.test;

import android.app.Activity;
import java.util.ArrayList;
import java.util.List;

/** A Java class for the bridge's calls: methods of every result kind that answer, answer null, or throw. */
public class BridgeProbe {
    private static final List<String> CALLS = new ArrayList<>();
    private final String made;

    public BridgeProbe(Activity activity, long handle) {
        made = (activity != null ? "activity" : "null") + " " + handle;
    }

    public BridgeProbe(String failure) {
        throw new IllegalStateException(failure);
    }

    public String made() {
        return made;
    }

    public void touch(int n) {
        record("touch " + n);
    }

    public boolean negate(boolean value) {
        return !value;
    }

    public int add(int a, long b, double c) {
        return a + (int) b + (int) c;
    }

    public String echo(String text) {
        return text;
    }

    public byte[] reversed(byte[] bytes) {
        byte[] result = new byte[bytes.length];
        for (int i = 0; i < bytes.length; i++) {
            result[i] = bytes[bytes.length - 1 - i];
        }
        return result;
    }

    public String nullString() {
        return null;
    }

    public byte[] nullBytes() {
        return null;
    }

    public boolean failBoolean() {
        throw new IllegalStateException("scripted");
    }

    public int failInt() {
        throw new IllegalStateException("scripted");
    }

    public String failString() {
        throw new IllegalStateException("scripted");
    }

    public static void staticTouch(int n) {
        record("staticTouch " + n);
    }

    public static boolean staticNegate(boolean value) {
        return !value;
    }

    public static int staticAdd(int a, int b) {
        return a + b;
    }

    public static String staticEcho(String text) {
        return text;
    }

    public static byte[] staticReversed(byte[] bytes) {
        return new BridgeProbe(null, 0).reversed(bytes);
    }

    public static String staticNullString() {
        return null;
    }

    public static byte[] staticFailBytes() {
        throw new IllegalStateException("scripted");
    }

    public static Throwable chained() {
        Throwable cause = new IllegalArgumentException("inner");
        cause.setStackTrace(new StackTraceElement[] {new StackTraceElement("a.Inner", "run", "Inner.java", 7)});
        Throwable outer = new IllegalStateException("outer", cause);
        outer.setStackTrace(new StackTraceElement[] {
            new StackTraceElement("a.Outer", "call", "Outer.java", 3),
            new StackTraceElement("a.Outer", "main", "Outer.java", 9)});
        return outer;
    }

    private static synchronized void record(String call) {
        CALLS.add(call);
    }

    /** The calls so far, one a line; clears them. */
    public static synchronized String takeCalls() {
        String calls = String.join("\n", CALLS);
        CALLS.clear();
        return calls;
    }
}
