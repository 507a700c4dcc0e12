package kestrune.test;

import java.io.File;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;

/**
 * Runs native tests inside this JVM as the Android application would host the component:
 * the application's classes come from a class loader of their own, the libraries are loaded
 * through a class of that loader (so the VM calls JNI_OnLoad and binds their natives), and
 * FindClass on native threads does not see those classes.
 *
 * Arguments: --classpath DIR[:DIR...] (the application's classes and NativeRunner),
 * --load LIBRARY (repeatable, in order), then "--" and the arguments of the test run.
 */
public final class Launcher {
    private Launcher() {
    }

    public static void main(String[] args) throws Exception {
        List<URL> classpath = new ArrayList<>();
        List<String> libraries = new ArrayList<>();
        List<String> rest = new ArrayList<>();
        int i = 0;
        for (; i < args.length && !args[i].equals("--"); i++) {
            if (args[i].equals("--classpath") && i + 1 < args.length) {
                for (String dir : args[++i].split(File.pathSeparator)) {
                    classpath.add(new File(dir).toURI().toURL());
                }
            } else if (args[i].equals("--load") && i + 1 < args.length) {
                libraries.add(new File(args[++i]).getAbsolutePath());
            } else {
                System.err.println("unknown argument " + args[i]);
                System.exit(2);
            }
        }
        for (i++; i < args.length; i++) {
            rest.add(args[i]);
        }
        ClassLoader loader = new URLClassLoader(classpath.toArray(new URL[0]), ClassLoader.getPlatformClassLoader());
        Class<?> runner = Class.forName("kestrune.test.NativeRunner", true, loader);
        int result;
        try {
            Method load = runner.getMethod("load", String.class);
            for (String library : libraries) {
                load.invoke(null, library);
            }
            result = (Integer) runner.getMethod("run", String[].class).invoke(null, (Object) rest.toArray(new String[0]));
        } catch (InvocationTargetException e) {
            e.getCause().printStackTrace();
            result = 1;
        }
        System.exit(result);
    }
}
