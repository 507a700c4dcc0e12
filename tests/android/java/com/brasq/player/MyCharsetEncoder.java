package com.brasq.player;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;

/**
 * The application's code-page converter for tests, over java.nio.charset. Text that the charset
 * cannot represent fails, as the other builds' converter does.
 */
public final class MyCharsetEncoder {
    private static int calls;

    private MyCharsetEncoder() {
    }

    private static Charset charset(String name) {
        // The registry's name of US-ASCII, as the Linux build maps it too.
        return "CP20127".equalsIgnoreCase(name) ? StandardCharsets.US_ASCII : Charset.forName(name);
    }

    public static byte[] encode(String text, String charsetName) {
        count();
        try {
            ByteBuffer bytes = charset(charsetName).newEncoder().encode(CharBuffer.wrap(text));
            byte[] result = new byte[bytes.remaining()];
            bytes.get(result);
            return result;
        } catch (CharacterCodingException e) {
            throw new IllegalArgumentException(e);
        }
    }

    public static String decode(byte[] bytes, String charsetName) {
        count();
        try {
            return charset(charsetName).newDecoder().decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            throw new IllegalArgumentException(e);
        }
    }

    private static synchronized void count() {
        calls++;
    }

    /** The number of conversions so far; resets it. */
    public static synchronized int takeCalls() {
        int n = calls;
        calls = 0;
        return n;
    }
}
