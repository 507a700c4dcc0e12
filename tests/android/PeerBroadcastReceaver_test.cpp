// The broadcast receiver of the Android build with the application's peer as the tests play it:
// the intent filter it hands over, its bilingual errors, and the two entries that turn intents
// into events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "PBroadcastReceaver.h"
#include "PLocale.h"
#include "PeerFixture.h"

// Declared so a test can call the data entry itself with handle 0 and a null array.
extern "C" void Java_com_brasq_piodevice_PBroadcastReceaver_PBroadcastReceaverSendData(JNIEnv*, jobject, jlong,
                                                                                        jbyteArray);

namespace {

using ::testing::ElementsAre;

// A receiver for one action with one field of type 9, on the heap so a test can reset it and check
// that its peer goes away.
std::unique_ptr<PBroadcastReceaver> receiver(const char* action = "android.intent.action.SEND",
                                             std::set<PBroadcastDataField> fields = {
                                                 PBroadcastDataField(PString("android.intent.extra.TEXT"), 9)})
{
    std::unique_ptr<PBroadcastReceaver> r(new PBroadcastReceaver);
    r->setSignalName(PString(action));
    r->setFieldsDesc(fields);
    return r;
}

std::string valueDocument(const std::string& base64)
{
    // The second field's value never shows in the expected inputs; only the first field is read.
    return "<action name=\"x\"><fields><field name=\"f\" value=\"" + base64 + "\"/><field value=\"Mg==\"/></fields></action>";
}

} // namespace

TEST(BroadcastDataField, TypeNames)
{
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, "void"}, {1, "bool"}, {9, "string"}, {65538, "byte[]"}, {65539, "char[]"}, {10, ""}, {65546, ""},
                 {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.name, PBroadcastDataField::typeName(c.type).toStdString()) << c.type;
}

TEST(BroadcastDataField, SetsKeepOneFieldPerName)
{
    // Fields order and compare by name only, so the second "b" is not inserted and the first one's
    // type 9 stays.
    const std::set<PBroadcastDataField> fields{PBroadcastDataField(PString("b"), 9),
                                               PBroadcastDataField(PString("a"), 65538),
                                               PBroadcastDataField(PString("b"), 2)};
    ASSERT_EQ(2u, fields.size());
    EXPECT_EQ("a", fields.begin()->name().toStdString());
    EXPECT_EQ(9, fields.rbegin()->type()) << "the first field of a name stays";
    EXPECT_TRUE(PBroadcastDataField(PString("a"), 1) == PBroadcastDataField(PString("a"), 2));
}

using ReceiverPeer = PeerDevices;

TEST_F(ReceiverPeer, OpenStringDescribesTheIntentFilter)
{
    const struct {
        const char* category;
        std::set<PBroadcastDataField> fields;
        const char* expected;
    } cases[] = {
        {"", {PBroadcastDataField(PString("b"), 9), PBroadcastDataField(PString("a"), 65538)},
         "action_name=act;fields=a(65538),b(9);"},
        {"NONE", {PBroadcastDataField(PString("x"), 0)}, "action_name=act;action_category_name=NONE;fields=x(0);"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PBroadcastReceaver> r = receiver("act", c.fields);
        r->setSignalCategoryName(PString(c.category));
        ASSERT_TRUE(r->open(1));
        EXPECT_TRUE(r->isOpen());
        EXPECT_EQ("new activity " + handleText(r.get()) + "\nopen " + c.expected, peers::takeCalls(peers::kReceiver));
    }
}

TEST_F(ReceiverPeer, OneLivingPeerServesEveryOpen)
{
    std::unique_ptr<PBroadcastReceaver> r = receiver();
    ASSERT_TRUE(r->open(1));
    // A second open adds no call; the first close sends close and the second sends nothing.
    EXPECT_TRUE(r->open(1));
    EXPECT_TRUE(r->close());
    EXPECT_TRUE(r->close());
    EXPECT_FALSE(r->isOpen());
    // Changed settings count from the next open on.
    r->setSignalName(PString("other"));
    ASSERT_TRUE(r->open(1));
    // One "new activity" for all calls: the reopen reuses the peer, with the new action name in
    // its open.
    EXPECT_EQ("new activity " + handleText(r.get()) +
                  "\nopen action_name=android.intent.action.SEND;fields=android.intent.extra.TEXT(9);\nclose"
                  "\nopen action_name=other;fields=android.intent.extra.TEXT(9);",
              peers::takeCalls(peers::kReceiver));
    r->close();
    r.reset();
    jvm::collectGarbage();
    // Releasing the receiver lets its peer be collected.
    EXPECT_EQ(0, peers::livePeers(peers::kReceiver)) << "the receiver took its peer along";
}

TEST_F(ReceiverPeer, OpenFailuresInBothLanguages)
{
    // The locale is global, so it is restored after the loop.
    const PLocale::LocaleID previous = PLocale::getDefaultLocaleId();
    const struct {
        const char* action;
        bool fields;
        bool connected;
        const char* english;
        const char* russian;
    } cases[] = {
        {"", true, true, "Broadcast event name not set", "Не задано имя оповещения"},
        {"act", false, true, "Broadcast data fields not specified", "Не заданы поля данных оповещения"},
        {"act", true, false, "JNI not connected", "Не удалось подключить интерфейс JNI"},
    };
    for (const auto& c : cases) {
        // The last case disconnects JNI once, for both locales.
        if (!c.connected)
            PJNIHelper::disconnect();
        for (PLocale::LocaleID locale : {PLocale::English, PLocale::Russian}) {
            PLocale::setDefaultLocaleId(locale);
            std::unique_ptr<PBroadcastReceaver> r =
                receiver(c.action, c.fields ? std::set<PBroadcastDataField>{PBroadcastDataField(PString("e"), 9)}
                                            : std::set<PBroadcastDataField>{});
            EXPECT_FALSE(r->open(1));
            // Each failure has code 2 and the text of the locale set just before the open.
            EXPECT_EQ(std::string("2 ") + (locale == PLocale::Russian ? c.russian : c.english),
                      describe(r->getLastError()));
        }
    }
    PLocale::setDefaultLocaleId(previous);
    // None of the failures reached the peer.
    EXPECT_EQ("", peers::takeCalls(peers::kReceiver));
}

TEST_F(ReceiverPeer, RefusingPeerLeavesNoErrorOfItsOwn)
{
    // Whether the peer answers false or throws, open fails without an error code of its own.
    for (const char* answer : {"refuse", "throw"}) {
        peers::scriptOpen(peers::kReceiver, answer);
        std::unique_ptr<PBroadcastReceaver> r = receiver();
        EXPECT_FALSE(r->open(1)) << answer;
        EXPECT_FALSE(r->isOpen());
        EXPECT_EQ(0, r->getLastError().code());
    }
}

TEST_F(ReceiverPeer, OpeningIsLogged)
{
    std::vector<std::string> lines;
    std::unique_ptr<PBroadcastReceaver> r = receiver();
    r->setDebugMessageHandler([&](const DebugMessageContext&, const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(r->open(1));
    // Logs the open text sent to the peer, then the success line.
    EXPECT_THAT(lines, ElementsAre("Broadcast reseaver open: action_name=android.intent.action.SEND;"
                                   "fields=android.intent.extra.TEXT(9);",
                                   "succesefully opened"));
}

TEST_F(ReceiverPeer, DataEntryHandsTheBytesOnAsTheyCame)
{
    std::unique_ptr<PBroadcastReceaver> r = receiver();
    // Suffix is set to show that the data entry does not append it.
    r->setParameter(PString("Suffix"), PVariant("\r"));
    collect(*r);
    ASSERT_TRUE(r->open(1));
    peers::deliver(peers::kReceiver, "123");
    peers::deliver(peers::kReceiver, "");
    peers::drain(peers::kReceiver);
    EXPECT_THAT(events.bytes(), ElementsAre("123", ""));
    // Each event has type 17, id and type "broadcast_reseaver", state 0 and no dev_id.
    EXPECT_EQ(17, events.type(0));
    EXPECT_EQ("broadcast_reseaver", events.value(0, "id").toStdString());
    EXPECT_EQ("broadcast_reseaver", events.value(0, "type").toStdString());
    EXPECT_EQ(0, events.value(0, "state").toInt());
    EXPECT_FALSE(events.value(0, "dev_id").isValid());
    // The data entry only makes events; nothing is buffered for reading.
    EXPECT_EQ(0u, r->availibleBytes());

    // Handle 0 with a null array matches no receiver, so no event is added.
    Java_com_brasq_piodevice_PBroadcastReceaver_PBroadcastReceaverSendData(jvm::env(), nullptr, 0, nullptr);
    EXPECT_EQ(2u, events.eventCount());
}

TEST_F(ReceiverPeer, TextEntryAppendsTheSuffixUnlessTheDataEndsWithIt)
{
    const struct {
        const char* suffix;
        std::string document;
        const char* input;
    } cases[] = {
        {"\r", valueDocument("MTIz"), "123\r"},
        {"\r", valueDocument("MTIzDQ=="), "123\r"},
        {"\r", valueDocument(""), "\r"},
        {"\r", "<action><fields><field/></fields></action>", "\r"},
        {"\r", valueDocument("DQ=="), "\r\r"},
        {"", valueDocument("MTIz"), "123"},
        {"\r\n", valueDocument("MTIzDQo="), "123\r\n"},
    };
    std::unique_ptr<PBroadcastReceaver> r = receiver();
    collect(*r);
    ASSERT_TRUE(r->open(1));
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // Suffix changes between deliveries, and each delivery uses the value set just before it.
        r->setParameter(PString("Suffix"), PVariant(c.suffix));
        peers::deliverText(peers::kReceiver, c.document);
        peers::drain(peers::kReceiver);
        expected.push_back(c.input);
    }
    EXPECT_EQ(expected, events.bytes());
}

TEST_F(ReceiverPeer, TextEntryWithoutTheFieldMakesNoEvent)
{
    std::unique_ptr<PBroadcastReceaver> r = receiver();
    collect(*r);
    std::vector<std::string> lines;
    std::mutex mutex;
    r->setDebugMessageHandler([&](const DebugMessageContext&, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(r->open(1));
    // Drops the open lines so only the entry's lines are compared.
    lines.clear();
    // A wrong root element, no field element, and an unfinished document.
    for (const char* document : {"<intent><fields><field value=\"MQ==\"/></fields></intent>",
                                 "<action><fields><other/></fields></action>", "<action><fields>"})
        peers::deliverText(peers::kReceiver, document);
    peers::drain(peers::kReceiver);
    EXPECT_EQ(0u, events.eventCount());
    // Each delivery is echoed first, then the reason it made no event.
    EXPECT_THAT(lines, ElementsAre("obtained data: <intent><fields><field value=\"MQ==\"/></fields></intent>",
                                   "No action/fields/field path found",
                                   "obtained data: <action><fields><other/></fields></action>",
                                   "No action/fields/field path found", "obtained data: <action><fields>",
                                   "Failed to read xml document"));
}

TEST_F(ReceiverPeer, EntriesForAReceiverWithoutCallbackDoNothing)
{
    std::unique_ptr<PBroadcastReceaver> r = receiver();
    std::vector<std::string> lines;
    r->setDebugMessageHandler([&](const DebugMessageContext&, const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(r->open(1));
    lines.clear();
    peers::deliver(peers::kReceiver, "1");
    peers::deliverText(peers::kReceiver, valueDocument("MQ=="));
    peers::drain(peers::kReceiver);
    // Without a callback the entries return before logging, so not even "obtained data" appears.
    EXPECT_TRUE(lines.empty());
}
