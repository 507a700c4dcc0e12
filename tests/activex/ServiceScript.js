// Plays the page: creates the adapter's objects by ProgID and calls them by name. Every
// failure is caught and reported, since cscript ends silently on an uncaught error.
var failures = [];

function hex(n) {
    return "0x" + (n >>> 0).toString(16).toUpperCase();
}

// body must throw the COM error code.
function expectError(what, code, body) {
    try {
        body();
        failures.push(what + ": no error");
    } catch (e) {
        if ((e.number >>> 0) !== (code >>> 0))
            failures.push(what + ": " + hex(e.number) + " instead of " + hex(code));
    }
}

try {
    var service = new ActiveXObject("KestruneIE64.AddInServiceEx");
    // Reached through the type library: the object's own answer comes back.
    expectError("createInstance", 0x80070057, function () { service.createInstance("Unknown.Class"); });
    var site = new ActiveXObject("KestruneIE64.AddInSite");
    if (site.getVersion() !== -1)
        failures.push("getVersion: " + site.getVersion());
    // callback is not in the site's dispatch interface: unknown by name.
    expectError("callback", 0x800A01B6, function () { site.callback(null); });
} catch (e) {
    failures.push("unexpected " + hex(e.number) + " " + e.description);
}
WScript.Echo(failures.length === 0 ? "PASS" : "FAIL: " + failures.join("; "));
