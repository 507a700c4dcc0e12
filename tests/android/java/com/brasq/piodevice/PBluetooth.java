package com.brasq.piodevice;

import android.app.Activity;
import kestrune.test.Peers;
import kestrune.test.ScriptedPeer;

/** The application's Bluetooth peer as the tests play it, with the listing that takes the Activity. */
public class PBluetooth extends ScriptedPeer {
    public PBluetooth(Activity activity, long handle) {
        super(activity, handle);
    }

    public static String availibleDevicesEx(Activity activity) {
        return Peers.listing(PBluetooth.class, "availibleDevicesEx");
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
