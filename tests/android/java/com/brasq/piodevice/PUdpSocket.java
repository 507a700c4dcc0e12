package com.brasq.piodevice;

import android.app.Activity;
import kestrune.test.ScriptedPeer;

/** The application's UDP socket peer as the tests play it. */
public class PUdpSocket extends ScriptedPeer {
    public PUdpSocket(Activity activity, long handle) {
        super(activity, handle);
    }

    @Override
    protected void sendBytes(byte[] bytes) {
        PUdpSocketStoreData(handle, bytes);
    }

    @Override
    protected void sendError(int code, String message) {
        PUdpSocketStoreError(handle, code, message);
    }

    private native void PUdpSocketStoreData(long handle, byte[] data);

    private native void PUdpSocketStoreError(long handle, int code, String message);
}
