// Plays the page in front of the adapter: cscript //nologo Page.js <scenario> [arguments]. Each
// scenario prints one verdict line, since cscript ends silently on an uncaught error.
// Environment: FAKE_JOURNAL, the fake component's journal (a Windows path); KESTRUNE_ADAPTER_DIR,
// the folder of the registered adapter; KESTRUNE_OTHER_DIR, a folder with a copy of the fake;
// KESTRUNE_WINE_COM_PAIRS, the wine session's null-modem cables ("COM1:COM2 ...").
var failures = [];
var shell = new ActiveXObject("WScript.Shell");
var fso = new ActiveXObject("Scripting.FileSystemObject");
var E_FAIL = 0x80004005, E_NOTIMPL = 0x80004001, E_INVALIDARG = 0x80070057, E_ACCESSDENIED = 0x80070005;
var DISP_E_MEMBERNOTFOUND = 0x80020003;
var COMPONENT = "KestruneNativeWin64_10_6_2_1.dll";

function env(name) {
    // wine's answer keeps the terminating zero.
    var value = shell.ExpandEnvironmentStrings("%" + name + "%").replace(/\0/g, "");
    return value === "%" + name + "%" ? "" : value;
}

function hex(n) {
    return "0x" + (n >>> 0).toString(16).toUpperCase();
}

function expectEq(what, actual, expected) {
    if (actual !== expected)
        failures.push(what + ": " + actual + " instead of " + expected);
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

// A journal's text: "" before it exists, null while its writer holds it (under wine the open
// or the read is refused then).
function journalText(path) {
    if (!path || !fso.FileExists(path))
        return "";
    try {
        var file = fso.OpenTextFile(path, 1);
        try {
            return file.AtEndOfStream ? "" : file.ReadAll();
        } finally {
            file.Close();
        }
    } catch (e) {
        return null;
    }
}

function journal() {
    var path = env("FAKE_JOURNAL");
    var lines = [];
    // A writer on another thread holds it for a moment only.
    var text = journalText(path);
    for (var until = new Date().getTime() + 30000; text === null && new Date().getTime() < until;)
        text = journalText(path);
    if (text === null)
        throw new Error("the journal stays refused");
    var parts = text.split("\n");
    for (var i = 0; i < parts.length; ++i) {
        var line = parts[i].replace(/\r$/, "");
        if (line)
            lines.push(line);
    }
    return lines;
}

function countLines(prefix) {
    var lines = journal(), n = 0;
    for (var i = 0; i < lines.length; ++i)
        if (lines[i].indexOf(prefix) === 0)
            ++n;
    return n;
}

// The page's listener: records what the adapter calls.
function Listener() {
    var self = this;
    this.names = [];
    this.errors = [];
    this.written = [];
    this.events = [];
    this.registerClassName = function (name) { self.names.push(name); };
    this.addError = function () { self.errors.push(arguments); };
    this.writeValue = function (name, value) { self.written.push([name, value, arguments.length]); };
    this.readValue = function (name) { return "answer for " + name; };
    this.externalEvent = function (source, message, data) { self.onEvent(source, message, data); };
    this.onEvent = function (source, message, data) { self.events.push(data); };
}

function newService(listener) {
    var service = new ActiveXObject("KestruneIE64.AddInServiceEx");
    service.init(listener);
    return service;
}

function componentIn(folder) {
    return folder + "\\" + COMPONENT;
}

var scenarios = {};

// loadAddIn announces each class once; the version decides between one shared and fresh sites.
scenarios.service = function () {
    var listener = new Listener();
    var service = newService(listener);
    service.setLocale("ru_RU");
    service.setLocale("en_US");
    service.loadAddIn("AddIn", "", 1);
    service.loadAddIn("AddIn", "", 1);
    expectEq("announced", listener.names.join(","), "AddIn.InputDevice");
    expectEq("language code of the first locale", countLines("SetUserInterfaceLanguageCode ru"), 1);
    var first = service.createInstance("AddIn.InputDevice");
    expectEq("first site is the one made while loading", countLines("GetClassObject"), 1);
    var second = service.createInstance("AddIn.InputDevice");
    expectEq("second site is new", countLines("GetClassObject"), 2);
    expectEq("version 2000 gives two sites", first === second, false);
    expectEq("version", first.getVersion(), 2000);
    expectError("a name no load announced", E_INVALIDARG, function () { service.createInstance("AddIn.Other"); });
};

// The locale text grows by concatenation; the language code stays the first one's.
scenarios.locale = function () {
    var listener = new Listener();
    var service = newService(listener);
    service.setLocale("ru_RU");
    service.setLocale("en_US");
    service.loadAddIn("AddIn", "", 1);
    expectEq("locale", countLines("SetLocale ru_RUen_US"), 1);
};

scenarios.classlist = function () {
    var listener = new Listener();
    var service = newService(listener);
    service.loadAddIn("AddIn", "", 2);
    expectEq("announced", listener.names.join(","), "AddIn.A,AddIn.B");
    var first = service.createInstance("AddIn.A");
    var second = service.createInstance("AddIn.A");
    expectEq("version 1000 gives one site", first === second, true);
    expectEq("objects made", countLines("GetClassObject"), 2);
};

scenarios.site = function () {
    var page = new ActiveXObject("KestruneIE64.AddInSite");
    expectEq("version before initialize", page.getVersion(), -1);
    expectError("property before initialize", E_FAIL, function () { page.getPropertyValue("ReadWrite"); });
    expectError("call before initialize", E_FAIL, function () { page.call("None", []); });
    expectError("kind 3", E_NOTIMPL, function () { page.initialize("Fake", 1, 3, componentIn(env("KESTRUNE_ADAPTER_DIR"))); });

    var listener = new Listener();
    var service = newService(listener);
    service.loadAddIn("AddIn", "", 2);
    var site = service.createInstance("AddIn.Fake");
    var info = eval("(" + site.getInfo() + ")").AddnInfo;
    expectEq("AutoFill", info.AutoFill, true);
    expectEq("nMethods", info.nMethods, 14);
    expectEq("a method without a localized name is left out", info.nMethodsActual, 13);
    expectEq("methods listed", info.methods.length, 13);
    expectEq("first method", info.methods[0].methodName.join(","), "OutParam,\u0412\u044b\u0445\u043e\u0434\u043d\u043e\u0439\u041f\u0430\u0440\u0430\u043c\u0435\u0442\u0440");
    expectEq("parameters of Defaults", info.methods[1].params[1].hasDefVal + "," + info.methods[1].params[0].hasDefVal, "true,false");
    expectEq("properties", info.nProps + "," + info.nPropsActual + "," + info.properties.length, "5,5,5");
    expectEq("read-only property", info.properties[1].redable + "," + info.properties[1].writable, "true,false");

    var args = [1, "a"];
    expectEq("OutParam answer", site.call("OutParam", args), true);
    expectEq("out value in element 1", args[1], 5);
    expectEq("element 0", args[0], 1);
    var five = [1, 2, 3, 4, 5];
    site.call("OutParam", five);
    expectEq("five elements back", five.length, 5);
    expectEq("beyond the parameters", typeof five[2] + typeof five[4], "undefinedundefined");
    expectEq("plain number passes nothing", site.call("Defaults", 7), "3:#0,def,7");

    site.call("Connection", ["AddError", "desc", 7]);
    expectEq("addError calls", listener.errors.length, 1);
    var error = listener.errors[0];
    expectEq("addError arguments", error.length + ":" + error[0] + "," + error[1] + "," + error[2] + "," + error[3],
             "4:1003,Fake,desc,7");
    expectEq("code arrives as a number", typeof error[0], "number");
    site.call("Connection", ["Write", "key", "val"]);
    expectEq("writeValue", listener.written.length ? listener.written[0].join(",") : "", "key,val,2");
    var read = ["Read", "key", null];
    expectEq("Read answer", site.call("Connection", read), true);
    expectEq("readValue answer reaches the component", read[2], "answer for key");
    expectEq("listener lacking setStatusLine", site.call("Connection", ["SetStatusLine", "busy"]), false);

    expectEq("property", site.getPropertyValue("ReadWrite"), 1);
    site.setPropertyValue("ReadWrite", 9);
    expectEq("property written", site.getPropertyValue("ReadWrite"), 9);
    expectError("unknown property", DISP_E_MEMBERNOTFOUND, function () { site.getPropertyValue("Nope"); });
    expectError("unknown method", DISP_E_MEMBERNOTFOUND, function () { site.call("Nope", []); });
    expectError("failing method", E_FAIL, function () { site.call("Fail", []); });

    site.done();
    expectEq("done destroys the object", countLines("DestroyObject"), 1);
    expectError("call after done", E_FAIL, function () { site.call("None", []); });
    expectError("property after done", E_FAIL, function () { site.getPropertyValue("ReadWrite"); });
    expectEq("version after done", site.getVersion(), 2000);
};

// arguments: the autoFill expected for the counts the environment sets.
scenarios.tables = function (autoFill) {
    var service = newService(new Listener());
    service.loadAddIn("AddIn", "", 2);
    var info = eval("(" + service.createInstance("AddIn.Fake").getInfo() + ")").AddnInfo;
    expectEq("AutoFill", String(info.AutoFill), autoFill);
    expectEq("methods listed", info.methods.length, autoFill === "true" ? info.nMethods - 1 : 0);
    expectEq("properties listed", info.properties.length, autoFill === "true" ? info.nProps : 0);
};

// Nothing but the component beside the adapter is ever loaded for a page.
scenarios.refusals = function () {
    var service = newService(new Listener());
    expectError("ProgID as url", E_FAIL, function () { service.loadAddIn("X", "KestruneTest.Pump", 2); });
    var page = new ActiveXObject("KestruneIE64.AddInSite");
    expectError("UNC path", E_ACCESSDENIED, function () { page.initialize("InputDevice", 0, 2, "\\\\server\\share\\" + COMPONENT); });
    expectError("copy in another folder", E_ACCESSDENIED, function () {
        page.initialize("InputDevice", 0, 2, componentIn(env("KESTRUNE_OTHER_DIR")));
    });
    expectError("bare file name", E_ACCESSDENIED, function () { page.initialize("InputDevice", 0, 2, COMPONENT); });
    expectError("kind 1 with a class of another folder", E_ACCESSDENIED, function () {
        page.initialize("Scripting.Dictionary", 0, 1, "");
    });
    expectEq("nothing loaded", journal().join(";"), "");

    var dir = env("KESTRUNE_ADAPTER_DIR");
    page.initialize("InputDevice", 0, 2, dir.toUpperCase() + "\\..\\" + fso.GetFileName(dir) + "\\" + COMPONENT);
    expectEq("the component beside the adapter, however written", countLines("GetClassObject InputDevice"), 1);
};

// Events from the component's own thread reach the listener on the script's thread.
scenarios.events = function () {
    var pump = new ActiveXObject("KestruneTest.Pump");
    var listener = new Listener();
    var depth = 0, deepest = 0, outOfOrder = 0;
    listener.onEvent = function (source, message, data) {
        ++depth;
        if (depth > deepest)
            deepest = depth;
        if (data !== String(listener.events.length))
            ++outOfOrder;
        listener.events.push(data);
        // As a message box would: the queue must not deliver inside it.
        if (listener.events.length % 100 === 0)
            pump.run(30);
        --depth;
    };
    var service = newService(listener);
    service.loadAddIn("AddIn", "", 2);
    var site = service.createInstance("AddIn.Fake");
    site.call("Events", [1000, 0, 0]);
    for (var i = 0; i < 3000 && listener.events.length < 1000; ++i)
        pump.run(20);
    pump.run(100);
    expectEq("events", listener.events.length, 1000);
    expectEq("out of order", outOfOrder, 0);
    expectEq("nested deliveries", deepest, 1);
};

// The real component's connection parameters as the platform passes them.
function parametersXml(values) {
    var xml = '<?xml version="1.0" encoding="UTF-8"?><Parameters>';
    for (var name in values)
        xml += '<Parameter Name="' + name + '" Value="' + values[name] + '"/>';
    return xml + "</Parameters>";
}

// The near end of the session's first cable, as the "Port" parameter names it.
function cablePort() {
    var pair = env("KESTRUNE_WINE_COM_PAIRS").split(" ")[0];
    return pair.substring(3, pair.indexOf(":"));
}

// A page that loads the fake, starts its event thread and keeps nothing: every reference ends
// with the call, none by done.
function startAndForget() {
    var service = newService(new Listener());
    service.loadAddIn("AddIn", "", 2);
    var site = service.createInstance("AddIn.Fake");
    site.call("Events", [1000000, 0, 100]);
}

// A page closed or reloaded without done: its component (and what it holds, such as a serial
// port) ends with its last reference, while its thread still reports.
scenarios.released = function () {
    startAndForget();
    CollectGarbage();
    expectEq("objects destroyed after the first page", countLines("DestroyObject"), 1);
    startAndForget();
    CollectGarbage();
    expectEq("objects made", countLines("GetClassObject"), 2);
    expectEq("objects destroyed after the reloaded page", countLines("DestroyObject"), 2);
};

// The page's listener has no getUserAgent: the component still learns it runs under a browser,
// and its file log keeps to the user's folder whatever LogFilePath names.
scenarios.confinedlog = function () {
    var outside = fso.BuildPath(fso.GetSpecialFolder(2).Path, "kestrune-victim-" + new Date().getTime());
    fso.CreateFolder(outside);
    var name = "victim-" + new Date().getTime() + ".txt";
    var victim = fso.BuildPath(outside, name);
    var file = fso.CreateTextFile(victim, true);
    file.Write("keep");
    file.Close();
    var inUserFolder = fso.BuildPath(fso.BuildPath(env("LOCALAPPDATA"), "Kestrune"), name);

    var service = newService(new Listener());
    service.loadAddIn("AddIn", "", 2);
    var site = service.createInstance("AddIn.InputDevice");
    var args = [null, null, parametersXml({Port: cablePort(), Suffix: "13", Speed: "9600", DataBits: "8",
                                           LogType: "0", LogFilePath: victim})];
    expectEq("ConnectEquipment", site.call("ConnectEquipment", args), true);
    site.call("DisconnectEquipment", [args[0]]);
    site.done();

    file = fso.OpenTextFile(victim, 1);
    expectEq("the named file", file.AtEndOfStream ? "" : file.ReadAll(), "keep");
    file.Close();
    expectEq("the log in the user's folder", fso.FileExists(inUserFolder), true);
    fso.DeleteFolder(outside, true);
    if (fso.FileExists(inUserFolder))
        fso.DeleteFile(inUserFolder);
};

// A site the page initialises for the COM kind hosts the test add-in beside the adapter.
scenarios.comaddin = function () {
    var pump = new ActiveXObject("KestruneTest.Pump");
    var addInJournal = env("COMADDIN_JOURNAL");
    // A refused read (the add-in's thread is writing) is a line not there yet.
    var addInLine = function (prefix) {
        var text = journalText(addInJournal);
        var lines = text === null ? [] : text.split("\n");
        for (var i = 0; i < lines.length; ++i)
            if (lines[i].indexOf(prefix) === 0)
                return lines[i].replace(/\r$/, "");
        return "";
    };
    // The add-in's own thread writes its line when its call is made.
    var waitLine = function (prefix) {
        for (var i = 0; i < 1500 && !addInLine(prefix); ++i)
            pump.run(20);
        return addInLine(prefix);
    };
    if (fso.FileExists(addInJournal))
        fso.DeleteFile(addInJournal);

    var site = new ActiveXObject("KestruneIE64.AddInSite");
    site.initialize("AddIn.TestAddIn", 1, 1, "");
    expectEq("extension name", site.getName(), "TestAddIn");
    expectEq("version", site.getVersion(), 2000);
    var info = eval("(" + site.getInfo() + ")").AddnInfo;
    expectEq("read-only property as the add-in says", info.properties[1].redable + "," + info.properties[1].writable,
             "true,false");
    expectEq("write-only property", info.properties[2].redable + "," + info.properties[2].writable, "false,true");
    var args = [1, "a"];
    expectEq("OutParam", site.call("OutParam", args), true);
    expectEq("out value", args[1], 5);
    expectEq("property", site.getPropertyValue("ReadOnly"), "fixed");
    site.call("Platform", ["GetConnectInfo", "interface", "", null]);
    expectEq("IConnectInfo", waitLine("Platform GetConnectInfo"), "Platform GetConnectInfo interface 0x00000000 1");
    site.call("Platform", ["Read", "interface", "key", null]);
    expectEq("Read from the add-in's thread", waitLine("Platform Read").indexOf("Platform Read interface 0x80004005"), 0);
    site.done();
    expectEq("Done", waitLine("Done"), "Done");
};

// The environment takes IComInitDone away from the add-in.
scenarios.noinitdone = function () {
    expectError("without IComInitDone", 0x80004002, function () {
        new ActiveXObject("KestruneIE64.AddInSite").initialize("AddIn.TestAddIn", 1, 1, "");
    });
};

// The objects as a script reaches them by name, through the type library.
scenarios.typelibrary = function () {
    var service = new ActiveXObject("KestruneIE64.AddInServiceEx");
    // The object's own answer comes back.
    expectError("createInstance", E_INVALIDARG, function () { service.createInstance("Unknown.Class"); });
    var site = new ActiveXObject("KestruneIE64.AddInSite");
    expectEq("getVersion", site.getVersion(), -1);
    // callback is not in the site's dispatch interface: unknown by name.
    expectError("callback", 0x800A01B6, function () { site.callback(null); });
};

scenarios.real = function () {
    var service = newService(new Listener());
    service.loadAddIn("AddIn", "", 2);
    var site = service.createInstance("AddIn.InputDevice");
    var args = [null];
    expectEq("GetDescription", site.call("GetDescription", args), true);
    expectEq("description", String(args[0]).indexOf('Name="Input device driver"') >= 0, true);
};

scenarios.announce = function () {
    var listener = new Listener();
    newService(listener).loadAddIn("AddIn", "", 2);
    expectEq("announced", listener.names.join(","), "AddIn.Fake");
};

try {
    var name = WScript.Arguments.length ? WScript.Arguments(0) : "";
    if (!scenarios[name])
        throw new Error("no scenario " + name);
    var path = env("FAKE_JOURNAL");
    if (path && fso.FileExists(path))
        fso.DeleteFile(path);
    scenarios[name](WScript.Arguments.length > 1 ? WScript.Arguments(1) : "");
} catch (e) {
    failures.push("unexpected " + hex(e.number) + " " + e.description);
}
WScript.Echo(failures.length === 0 ? "PASS" : "FAIL: " + failures.join("; "));
