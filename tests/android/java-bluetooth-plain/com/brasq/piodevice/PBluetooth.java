package com.brasq.piodevice;

import android.app.Activity;
import kestrune.test.Peers;
import kestrune.test.ScriptedPeer;

/** The Bluetooth peer of an application whose listing takes no Activity, as the tests play it. */
public class PBluetooth extends ScriptedPeer {
    public PBluetooth(Activity activity, long handle) {
        super(activity, handle);
    }

    public static String availibleDevices() {
        return Peers.listing(PBluetooth.class, "availibleDevices");
    }

    @Override
    protected void sendBytes(byte[] bytes) {
        PBluetoothDataSend(handle, bytes);
    }

    private native void PBluetoothDataSend(long handle, byte[] data);
}
