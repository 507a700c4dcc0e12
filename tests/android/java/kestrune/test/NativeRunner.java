package kestrune.test;

/** The tests' entry: libraries loaded here belong to the application's class loader. */
public final class NativeRunner {
    private NativeRunner() {
    }

    public static void load(String path) {
        System.load(path);
    }

    /** Runs the tests of the loaded test library; answers the exit status. */
    public static native int run(String[] args);
}
