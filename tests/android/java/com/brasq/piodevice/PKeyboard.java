package com.brasq.piodevice;

import android.app.Activity;
import java.util.ArrayList;
import java.util.List;

/**
 * The application's keyboard peer for tests: records what the component asks of it and forwards
 * key-record texts to the component from a thread of its own, as the application forwards keys.
 */
public class PKeyboard {
    private static final List<String> CALLS = new ArrayList<>();
    private static PKeyboard last;
    private static boolean openAnswer = true;
    private static Thread background;

    private final long handle;

    public PKeyboard(Activity activity, long handle) {
        this.handle = handle;
        synchronized (PKeyboard.class) {
            last = this;
        }
        record("new " + (activity != null ? "activity" : "null") + " " + handle);
    }

    public boolean open(String settings) {
        record("open " + settings);
        synchronized (PKeyboard.class) {
            return openAnswer;
        }
    }

    public void close() {
        record("close");
    }

    public void reinjectStored(String keys) {
        record("reinjectStored " + keys);
    }

    public native void PKeyboardDataSend(long handle, String records);

    /** Forwards the records with the handle of the last peer made. */
    public static void send(String records) throws InterruptedException {
        sendWithHandle(last().handle, records);
    }

    /** Forwards the records through the last peer made, with any handle. */
    public static void sendWithHandle(long handle, String records) throws InterruptedException {
        PKeyboard peer = last();
        Thread sender = new Thread(() -> peer.PKeyboardDataSend(handle, records), "key sender");
        sender.start();
        sender.join();
    }

    /** As sendWithHandle, without waiting for the delivery; joinSender waits for it. */
    public static synchronized void sendInBackground(long handle, String records) {
        PKeyboard peer = last;
        background = new Thread(() -> peer.PKeyboardDataSend(handle, records), "key sender");
        background.start();
    }

    public static void joinSender() throws InterruptedException {
        Thread sender;
        synchronized (PKeyboard.class) {
            sender = background;
            background = null;
        }
        if (sender != null) {
            sender.join();
        }
    }

    private static synchronized PKeyboard last() {
        return last;
    }

    public static synchronized void setOpenAnswer(boolean answer) {
        openAnswer = answer;
    }

    /** The calls so far, one a line; clears them. */
    public static synchronized String takeCalls() {
        String calls = String.join("\n", CALLS);
        CALLS.clear();
        return calls;
    }

    private static synchronized void record(String call) {
        CALLS.add(call);
    }
}
