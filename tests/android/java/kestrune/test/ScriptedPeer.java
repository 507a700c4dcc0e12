package kestrune.test;

import android.app.Activity;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;

/**
 * A Java peer of the application as the tests play it: records what the native side asks of it,
 * answers as its class's script says (see Peers), and delivers chunks on a thread of its own
 * from an accepted open to its close.
 */
public abstract class ScriptedPeer {
    protected final long handle;
    private final Peers.Script script;
    private ExecutorService delivery;

    protected ScriptedPeer(Activity activity, long handle) {
        this.handle = handle;
        script = Peers.script(getClass().getName());
        script.born(this, "new " + (activity != null ? "activity" : "null") + " " + handle);
        if (script.constructorThrows) {
            throw new IllegalStateException("scripted failure");
        }
    }

    public boolean open(String text) {
        script.record("open " + text);
        if (!script.answer(script.open)) {
            return false;
        }
        synchronized (this) {
            if (delivery == null) {
                delivery = Executors.newSingleThreadExecutor(task -> {
                    Thread thread = new Thread(task, "peer delivery");
                    thread.setDaemon(true);
                    return thread;
                });
            }
        }
        return true;
    }

    /** Stops delivery without waiting: a delivery in progress may need the bridge that our caller holds. */
    public void close() {
        script.record("close");
        synchronized (this) {
            if (delivery != null) {
                delivery.shutdownNow();
                delivery = null;
            }
        }
    }

    public boolean write(byte[] bytes) {
        script.record("write " + Peers.hex(bytes));
        return script.answer(script.write);
    }

    public String getLastErrorMessage() {
        script.record("getLastErrorMessage");
        return script.error;
    }

    public boolean isOpen() {
        return script.connected;
    }

    /** Hands the bytes to the native entry of the class. */
    protected abstract void sendBytes(byte[] bytes);

    protected void sendText(String text) {
        throw new UnsupportedOperationException("no text entry");
    }

    protected void sendError(int code, String message) {
        throw new UnsupportedOperationException("no error entry");
    }

    /** Runs the delivery on this peer's thread; dropped unless the peer is open. */
    synchronized void post(Runnable task) {
        if (delivery != null) {
            delivery.execute(task);
        }
    }

    /** Waits until everything posted so far was delivered. */
    void drain() throws InterruptedException {
        ExecutorService current;
        synchronized (this) {
            current = delivery;
        }
        if (current == null) {
            return;
        }
        try {
            current.submit(() -> { }).get(10, TimeUnit.SECONDS);
        } catch (java.util.concurrent.RejectedExecutionException | java.util.concurrent.CancellationException e) {
            // Closed meanwhile: nothing more will be delivered.
        } catch (java.util.concurrent.ExecutionException | java.util.concurrent.TimeoutException e) {
            throw new IllegalStateException(e);
        }
    }
}
