package android.app;

// The hosting application's Activity as the component sees it: an object handed to peers.
public class Activity {
}
