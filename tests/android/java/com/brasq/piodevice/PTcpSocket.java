package com.brasq.piodevice;

import android.app.Activity;
import kestrune.test.ScriptedPeer;

/** The application's TCP socket peer as the tests play it. */
public class PTcpSocket extends ScriptedPeer {
    public PTcpSocket(Activity activity, long handle) {
        super(activity, handle);
    }

    @Override
    protected void sendBytes(byte[] bytes) {
        PTcpSocketStoreData(handle, bytes);
    }

    @Override
    protected void sendError(int code, String message) {
        PTcpSocketStoreError(handle, code, message);
    }

    private native void PTcpSocketStoreData(long handle, byte[] data);

    private native void PTcpSocketStoreError(long handle, int code, String message);
}
