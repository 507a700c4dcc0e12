package com.brasq.piodevice;

import android.app.Activity;
import kestrune.test.ScriptedPeer;

/** The application's broadcast receiver peer as the tests play it: an intent's extra as bytes or as text. */
public class PBroadcastReceaver extends ScriptedPeer {
    public PBroadcastReceaver(Activity activity, long handle) {
        super(activity, handle);
    }

    @Override
    protected void sendBytes(byte[] bytes) {
        PBroadcastReceaverSendData(handle, bytes);
    }

    @Override
    protected void sendText(String text) {
        PBroadcastReceaverSendString(handle, text);
    }

    private native void PBroadcastReceaverSendData(long handle, byte[] data);

    private native void PBroadcastReceaverSendString(long handle, String data);
}
