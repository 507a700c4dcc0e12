#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "PIODeviceEvent.h"

namespace {

TEST(PEvent, DefaultEventHasTypeZeroAndNoValues)
{
    PEvent event;
    EXPECT_EQ(event.type(), 0);
    EXPECT_TRUE(event.fields().empty());
    EXPECT_FALSE(event.value(PString("acceptStatus")).isValid());
    // An unset status reads as "not taken".
    EXPECT_EQ(event.value(PString("acceptStatus")).toInt(), 0);
}

TEST(PEvent, ValuesAreStoredReplacedAndListed)
{
    PEvent event(5);
    event.setValue(PString("dev_id"), PVariant("keyboard"));
    event.setValue(PString("dev_state"), PVariant(0));
    event.setValue(PString("dev_id"), PVariant("serial"));
    EXPECT_EQ(event.type(), 5);
    EXPECT_EQ(event.value(PString("dev_id")).toStdString(), "serial");
    EXPECT_EQ(event.fields().size(), 2u);
    EXPECT_EQ(event.fieldsValues().size(), 2u);

    PEvent::Values replacement;
    replacement.setValue(PString("input"), PVariant("x"));
    event.setValues(replacement);
    EXPECT_EQ(event.fields(), std::vector<PString>{PString("input")});
}

TEST(PEvent, InitialValuesAreSharedUntilEitherSideChanges)
{
    PEvent::Values values;
    values.setValue(PString("input"), PVariant("123"));
    PEvent event(17, values);
    values.setValue(PString("input"), PVariant("456"));
    EXPECT_EQ(event.value(PString("input")).toStdString(), "123");
    event.setValue(PString("EventName"), PVariant("Barcode"));
    EXPECT_FALSE(values.contains(PString("EventName")));
}

TEST(PIODeviceEvent, CopyKeepsTypeAndIsIndependent)
{
    PIODeviceEvent event;
    EXPECT_EQ(event.type(), 17);
    event.setValue(PString("input"), PVariant("abc"));

    const std::unique_ptr<PEvent> copy(event.copy());
    ASSERT_NE(dynamic_cast<PIODeviceEvent*>(copy.get()), nullptr);
    EXPECT_EQ(copy->type(), 17);
    EXPECT_EQ(copy->value(PString("input")).toStdString(), "abc");

    copy->setValue(PString("input"), PVariant("changed"));
    copy->setValue(PString("acceptStatus"), PVariant(3));
    EXPECT_EQ(event.value(PString("input")).toStdString(), "abc");
    EXPECT_FALSE(event.value(PString("acceptStatus")).isValid());
}

TEST(PEvent, CopyOfPlainEventKeepsItsType)
{
    PEvent event(3);
    event.setValue(PString("a"), PVariant(1));
    const std::unique_ptr<PEvent> copy(event.copy());
    EXPECT_EQ(copy->type(), 3);
    EXPECT_EQ(dynamic_cast<PIODeviceEvent*>(copy.get()), nullptr);
    EXPECT_EQ(copy->value(PString("a")).toInt(), 1);
}

TEST(PEvent, MoveTakesTheRecordOver)
{
    PIODeviceEvent source;
    source.setValue(PString("input"), PVariant("abc"));
    PIODeviceEvent target(std::move(source));
    EXPECT_EQ(target.type(), 17);
    EXPECT_EQ(target.value(PString("input")).toStdString(), "abc");

    PIODeviceEvent assigned;
    assigned = std::move(target);
    EXPECT_EQ(assigned.value(PString("input")).toStdString(), "abc");
    // Moved-from events may only be destroyed or assigned to; both happen here.
    target = std::move(assigned);
    EXPECT_EQ(target.value(PString("input")).toStdString(), "abc");
}

// A receiver writes its answer while another thread copies and reads the same event.
TEST(PEvent, ConcurrentReadersAndWritersSeeWholeValues)
{
    PIODeviceEvent event;
    event.setValue(PString("input"), PVariant("data"));
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            event.setValue(PString("acceptStatus"), PVariant(i % 4));
    });
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            std::unique_ptr<PEvent> copy(event.copy());
            const int status = copy->value(PString("acceptStatus")).toInt();
            EXPECT_TRUE(status >= 0 && status <= 3);
            EXPECT_EQ(copy->value(PString("input")).toStdString(), "data");
            copy->setValue(PString("input"), PVariant("mine"));
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(event.value(PString("input")).toStdString(), "data");
}

} // namespace
