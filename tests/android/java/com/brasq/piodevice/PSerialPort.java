package com.brasq.piodevice;

import android.app.Activity;
import kestrune.test.Peers;
import kestrune.test.ScriptedPeer;

/** The application's serial port peer as the tests play it. */
public class PSerialPort extends ScriptedPeer {
    public PSerialPort(Activity activity, long handle) {
        super(activity, handle);
    }

    public static String availibleDevices(Activity activity) {
        return Peers.listing(PSerialPort.class, "availibleDevices");
    }

    public static String availibleDevicesInfo(Activity activity) {
        return Peers.listing(PSerialPort.class, "availibleDevicesInfo");
    }

    @Override
    protected void sendBytes(byte[] bytes) {
        PSerialPortStoreData(handle, bytes);
    }

    private native void PSerialPortStoreData(long handle, byte[] data);
}
