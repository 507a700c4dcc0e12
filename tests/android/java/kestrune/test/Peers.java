package kestrune.test;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;

/** The tests' controls of the peer classes, by class name: scripts, records and deliveries. */
public final class Peers {
    private static final Map<String, Script> SCRIPTS = new HashMap<>();

    private Peers() {
    }

    /** How the peers of one class answer, and what they were asked. */
    static final class Script {
        // "accept", "refuse" or "throw"
        volatile String open = "accept";
        volatile String write = "accept";
        volatile String error = "";
        volatile boolean connected = true;
        volatile boolean constructorThrows = false;
        volatile String list = "";
        volatile String info = "";
        private final List<String> calls = new ArrayList<>();
        private final List<WeakReference<ScriptedPeer>> peers = new ArrayList<>();
        private WeakReference<ScriptedPeer> latest = new WeakReference<>(null);
        private Thread late;
        private CountDownLatch lateRelease;

        synchronized void record(String call) {
            calls.add(call);
        }

        synchronized void born(ScriptedPeer peer, String call) {
            calls.add(call);
            peers.add(new WeakReference<>(peer));
            latest = new WeakReference<>(peer);
        }

        boolean answer(String scripted) {
            if (scripted.equals("throw")) {
                throw new IllegalStateException("scripted failure");
            }
            return scripted.equals("accept");
        }

        synchronized ScriptedPeer latest() {
            ScriptedPeer peer = latest.get();
            if (peer == null) {
                throw new IllegalStateException("no peer");
            }
            return peer;
        }
    }

    static synchronized Script script(String className) {
        return SCRIPTS.computeIfAbsent(className, name -> new Script());
    }

    /** A fresh script: every answer as by default, nothing recorded, no peer known. */
    public static synchronized void reset(String className) {
        SCRIPTS.put(className, new Script());
    }

    public static void scriptOpen(String className, String answer, String error) {
        Script s = script(className);
        s.open = answer;
        s.error = error;
    }

    public static void scriptConstructor(String className, boolean throwIt) {
        script(className).constructorThrows = throwIt;
    }

    public static void scriptWrite(String className, String answer) {
        script(className).write = answer;
    }

    public static void scriptConnected(String className, boolean connected) {
        script(className).connected = connected;
    }

    /** What the static listings answer ("!throw" throws). */
    public static void scriptList(String className, String list, String info) {
        Script s = script(className);
        s.list = list;
        s.info = info;
    }

    /** What a static listing of the class answers, recorded under the method's name. */
    public static String listing(Class<?> peerClass, String method) {
        Script s = script(peerClass.getName());
        s.record(method);
        String answer = method.equals("availibleDevicesInfo") ? s.info : s.list;
        if (answer.equals("!throw")) {
            throw new IllegalStateException("scripted failure");
        }
        return answer;
    }

    /** The calls so far, one a line; clears them. */
    public static String takeCalls(String className) {
        Script s = script(className);
        synchronized (s) {
            String calls = String.join("\n", s.calls);
            s.calls.clear();
            return calls;
        }
    }

    /** Peers of the class not yet collected. */
    public static int livePeers(String className) {
        Script s = script(className);
        synchronized (s) {
            int n = 0;
            for (WeakReference<ScriptedPeer> peer : s.peers) {
                n += peer.get() != null ? 1 : 0;
            }
            return n;
        }
    }

    /** The latest peer delivers the bytes on its thread, if it is open. */
    public static void deliver(String className, byte[] bytes) {
        ScriptedPeer peer = script(className).latest();
        peer.post(() -> peer.sendBytes(bytes));
    }

    public static void deliverText(String className, String text) {
        ScriptedPeer peer = script(className).latest();
        peer.post(() -> peer.sendText(text));
    }

    public static void deliverError(String className, int code, String message) {
        ScriptedPeer peer = script(className).latest();
        peer.post(() -> peer.sendError(code, message));
    }

    /** Waits until the latest peer delivered everything posted so far. */
    public static void drain(String className) throws InterruptedException {
        script(className).latest().drain();
    }

    /**
     * A peer that misbehaves: its latest one, held meanwhile, delivers on a thread of its own
     * whatever its state once releaseLate is called.
     */
    public static void deliverLate(String className, byte[] bytes) {
        Script s = script(className);
        ScriptedPeer peer = s.latest();
        CountDownLatch release = new CountDownLatch(1);
        Thread thread = new Thread(() -> {
            try {
                release.await();
            } catch (InterruptedException e) {
                return;
            }
            peer.sendBytes(bytes);
        }, "late delivery");
        thread.start();
        synchronized (s) {
            s.late = thread;
            s.lateRelease = release;
        }
    }

    /** Lets the late delivery go and waits for it. */
    public static void releaseLate(String className) throws InterruptedException {
        Script s = script(className);
        Thread thread;
        synchronized (s) {
            thread = s.late;
            s.lateRelease.countDown();
            s.late = null;
        }
        thread.join();
    }

    static String hex(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) {
            text.append(String.format("%02X", b & 0xFF));
        }
        return text.toString();
    }
}
