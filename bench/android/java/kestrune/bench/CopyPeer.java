package kestrune.bench;

import android.app.Activity;
import kestrune.test.ScriptedPeer;

/** A peer whose native entry only copies the bytes: the floor under a peer's delivery. */
public class CopyPeer extends ScriptedPeer {
    public CopyPeer(Activity activity, long handle) {
        super(activity, handle);
    }

    @Override
    protected void sendBytes(byte[] bytes) {
        copy(handle, bytes);
    }

    private native void copy(long handle, byte[] data);
}
