// The immediate-mode layer without a window system: input is fed in, the interface described,
// and the drawing commands read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nuklear/nuklear.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Every character (not byte) 8 pixels wide, 12 high.
float glyphWidth(nk_handle, float, const char* text, int length)
{
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "Ж" is one
    // glyph of 8 px and "Ж123" measures 32.
    int glyphs = 0;
    for (int i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++glyphs;
    return 8.f * static_cast<float>(glyphs);
}

// A copy of one command's fields, made before nk_clear discards the buffer; the text is copied
// into a std::string for that reason.
struct Drawn
{
    nk_command_type type;
    struct nk_rect rect;
    nk_color color;
    std::string text;
    struct nk_image img;
};

// Down, Up and Wheel move the pointer to (x, y) before acting, and Move only moves it; the
// right-button events do not move it, so cases put a Move before them.
enum class Ev { Move, Down, Up, Wheel, RightDown, RightUp };
struct Event
{
    Ev kind;
    int x, y;
};
using Input = std::vector<Event>;

// A colour table in which each slot's colour names the slot: red is the slot number.
std::vector<nk_color> slotTable()
{
    std::vector<nk_color> table;
    for (int i = 0; i < NK_COLOR_COUNT; ++i)
        table.push_back(nk_rgba(i, 100, 200, 255));
    return table;
}

bool isSlot(const nk_color& c, int slot)
{
    // Alpha is not compared.
    return c.r == slot && c.g == 100 && c.b == 200;
}

class Layer : public ::testing::Test
{
protected:
    Layer()
    {
        font.height = 12;
        font.width = glyphWidth;
        // The context keeps the font's address, so the font is a member that lives as long as the
        // context; the style table is applied after init, so every drawn colour maps back to its
        // slot.
        nk_init_default(&ctx, &font);
        const std::vector<nk_color> table = slotTable();
        nk_style_from_table(&ctx, table.data());
    }
    ~Layer() override { nk_free(&ctx); }

    // One frame: the input, the interface inside a 400 x 300 window, the commands.
    std::vector<Drawn> frame(const Input& input, const std::function<void(nk_context*)>& ui,
                             nk_flags flags = NK_WINDOW_NO_SCROLLBAR)
    {
        // All input for the frame goes between nk_input_begin and nk_input_end, in the listed
        // order.
        nk_input_begin(&ctx);
        for (const Event& e : input) {
            switch (e.kind) {
            case Ev::Move:
                nk_input_motion(&ctx, e.x, e.y);
                break;
            case Ev::Down:
            case Ev::Up:
                nk_input_motion(&ctx, e.x, e.y);
                nk_input_button(&ctx, NK_BUTTON_LEFT, e.x, e.y, e.kind == Ev::Down);
                break;
            case Ev::RightDown:
            case Ev::RightUp:
                nk_input_button(&ctx, NK_BUTTON_RIGHT, e.x, e.y, e.kind == Ev::RightDown);
                break;
            case Ev::Wheel:
                nk_input_motion(&ctx, e.x, e.y);
                // One wheel event is one notch of vertical scroll, -1 in y.
                nk_input_scroll(&ctx, nk_vec2(0, -1));
                break;
            }
        }
        nk_input_end(&ctx);
        // The interface is described only when nk_begin answers true, and nk_end is called either
        // way to close the window.
        if (nk_begin(&ctx, "test", nk_rect(0, 0, 400, 300), flags))
            ui(&ctx);
        nk_end(&ctx);
        std::vector<Drawn> drawn;
        const nk_command* c;
        // The commands are gathered before nk_clear, which empties the buffer; state such as
        // hover, an open combo or a scroll offset lives on in ctx across frames.
        nk_foreach(c, &ctx)
        {
            // A command that carries no text gives an empty string.
            drawn.push_back({c->type, c->rect, c->color, std::string(c->text ? c->text : "", c->length), c->img});
        }
        nk_clear(&ctx);
        return drawn;
    }

    // In drawing order.
    static std::vector<std::string> texts(const std::vector<Drawn>& drawn)
    {
        std::vector<std::string> result;
        for (const Drawn& d : drawn)
            if (d.type == NK_COMMAND_TEXT)
                result.push_back(d.text);
        return result;
    }

    // The first text command with exactly that text, or null.
    static const Drawn* textCommand(const std::vector<Drawn>& drawn, const std::string& s)
    {
        for (const Drawn& d : drawn)
            if (d.type == NK_COMMAND_TEXT && d.text == s)
                return &d;
        return nullptr;
    }

    // The fill drawn last under a point: what the pointer sees there.
    static const Drawn* fillAt(const std::vector<Drawn>& drawn, float x, float y)
    {
        // Each later match replaces the earlier one, as later commands draw on top; the rectangle
        // is half-open, so a point on the right or bottom edge is outside.
        const Drawn* found = nullptr;
        for (const Drawn& d : drawn)
            if (d.type == NK_COMMAND_RECT_FILLED && x >= d.rect.x && x < d.rect.x + d.rect.w && y >= d.rect.y &&
                y < d.rect.y + d.rect.h)
                found = &d;
        return found;
    }

    nk_user_font font{};
    nk_context ctx{};
};

// The window has no border: its content starts at (4, 4) and rows are 4 apart.
void oneButton(nk_context* ctx, int* fired)
{
    // (50, 20) lies inside this cell and (300, 200) outside it.
    nk_layout_row_static(ctx, 30, 100, 1); // cell (4, 4, 100, 30)
    if (nk_button_label(ctx, "OK"))
        ++*fired;
}

struct ClickCase
{
    const char* name;
    // Each Input is fed as one frame, in order.
    std::vector<Input> frames;
    int fires;
};

TEST_F(Layer, ButtonFiresOncePerClickInsideIt)
{
    const ClickCase cases[] = {
        {"press and release in one frame", {{{Ev::Down, 50, 20}, {Ev::Up, 50, 20}}}, 1},
        {"press and release in two frames", {{{Ev::Down, 50, 20}}, {{Ev::Up, 50, 20}}}, 1},
        {"two clicks", {{{Ev::Down, 50, 20}, {Ev::Up, 50, 20}}, {{Ev::Down, 50, 20}, {Ev::Up, 50, 20}}}, 2},
        {"released outside", {{{Ev::Down, 50, 20}}, {{Ev::Up, 300, 200}}}, 0},
        {"pressed outside", {{{Ev::Down, 300, 200}}, {{Ev::Up, 50, 20}}}, 0},
        {"pointer over it only", {{{Ev::Move, 50, 20}}}, 0},
        {"right button", {{{Ev::Move, 50, 20}, {Ev::RightDown, 50, 20}, {Ev::RightUp, 50, 20}}}, 0},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        int fired = 0;
        for (const Input& input : c.frames)
            frame(input, [&](nk_context* ctx) { oneButton(ctx, &fired); });
        // Frames without new input never repeat a click.
        frame({}, [&](nk_context* ctx) { oneButton(ctx, &fired); });
        // A second empty frame catches a click that would repeat one frame late.
        frame({}, [&](nk_context* ctx) { oneButton(ctx, &fired); });
        EXPECT_EQ(fired, c.fires);
    }
}

TEST_F(Layer, ButtonColourFollowsThePointerAndTheStyleTable)
{
    struct Case
    {
        const char* name;
        Input input;
        int slot;
    } cases[] = {
        {"pointer elsewhere", {{Ev::Move, 300, 200}}, NK_COLOR_BUTTON},
        {"pointer over it", {{Ev::Move, 50, 20}}, NK_COLOR_BUTTON_HOVER},
        {"held down on it", {{Ev::Down, 50, 20}}, NK_COLOR_BUTTON_ACTIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fired = 0;
        const auto drawn = frame(c.input, [&](nk_context* ctx) { oneButton(ctx, &fired); });
        // Releases away from the button, so the press in the "held down" case does not carry over
        // into the next case.
        frame({{Ev::Up, 300, 200}}, [&](nk_context* ctx) { oneButton(ctx, &fired); });
        // (10, 10) is inside the button cell (4, 4, 100, 30).
        const Drawn* fill = fillAt(drawn, 10, 10);
        ASSERT_NE(fill, nullptr);
        EXPECT_TRUE(isSlot(fill->color, c.slot)) << int(fill->color.r);
    }
}

TEST_F(Layer, SelectableTogglesItsFlagOnEachClick)
{
    int flag = 0;
    std::vector<int> changes;
    auto ui = [&](nk_context* ctx) {
        nk_layout_row_static(ctx, 18, 200, 1);
        // Records what nk_selectable_label answers in each frame: true only in the frame whose
        // click toggled the flag.
        changes.push_back(nk_selectable_label(ctx, "line", NK_TEXT_LEFT, &flag));
    };
    auto drawn = frame({}, ui);
    // Unselected, the line is filled from the SELECT slot; once selected, from SELECT_ACTIVE.
    EXPECT_TRUE(isSlot(fillAt(drawn, 10, 10)->color, NK_COLOR_SELECT));
    frame({{Ev::Down, 20, 10}, {Ev::Up, 20, 10}}, ui);
    EXPECT_EQ(flag, 1);
    drawn = frame({}, ui);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(isSlot(fillAt(drawn, 10, 10)->color, NK_COLOR_SELECT_ACTIVE));
    frame({{Ev::Down, 20, 10}, {Ev::Up, 20, 10}}, ui);
    // The second click clears the flag again.
    EXPECT_EQ(flag, 0);
    EXPECT_THAT(changes, ::testing::ElementsAre(0, 1, 0, 1));
}

// A combo in the cell (4, 4, 150, 30); its list hangs below at (4, 34) with a border of 1 and
// padding 4, so item i spans y = 39 + 29 i to 64 + 29 i.
class Combo : public Layer
{
protected:
    std::vector<Drawn> comboFrame(const Input& input, int count = 3, int* buttonFires = nullptr)
    {
        // Static, so the pointers stay valid across frames; count picks how many of the names the
        // combo uses.
        static const char* names[] = {"zero", "one", "two", "i3", "i4", "i5", "i6", "i7", "i8", "i9"};
        return frame(input, [&](nk_context* ctx) {
            nk_layout_row_static(ctx, 30, 150, 1);
            // selected is fed back each frame; items are 25 high and the list may take up to 200 x
            // 200.
            selected = nk_combo(ctx, names, count, selected, 25, nk_vec2(200, 200));
            nk_layout_row_static(ctx, 30, 100, 1); // a button the list covers: (4, 38, 100, 30)
            if (nk_button_label(ctx, "under") && buttonFires)
                ++*buttonFires;
        });
    }
    static Input click(int x, int y) { return {{Ev::Down, x, y}, {Ev::Up, x, y}}; }

    int selected = 0;
};

TEST_F(Combo, ClickOnTheSecondItemAnswersOne)
{
    auto drawn = comboFrame({});
    EXPECT_THAT(texts(drawn), ::testing::ElementsAre("zero", "under"));
    // A click on the combo's cell opens the list in this frame.
    drawn = comboFrame(click(50, 20));
    EXPECT_NE(textCommand(drawn, "two"), nullptr) << "the list is open";
    const Drawn* one = textCommand(drawn, "one");
    ASSERT_NE(one, nullptr);
    // Item 1 spans y 39 + 29 = 68 to 64 + 29 = 93.
    EXPECT_GE(one->rect.y, 68);
    EXPECT_LE(one->rect.y + one->rect.h, 93);

    int fires = 0;
    // y 80 falls within item 1's span of 68 to 93.
    drawn = comboFrame(click(50, 80), 3, &fires);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(fires, 0) << "the list covers the button under it";
    drawn = comboFrame({});
    EXPECT_EQ(textCommand(drawn, "two"), nullptr) << "the list closed";
    EXPECT_NE(textCommand(drawn, "one"), nullptr);
}

TEST_F(Combo, ListIsTwoHundredWideAndAtMostTwoHundredHigh)
{
    struct Case
    {
        int count;
        float height;
    } cases[] = {{3, 3 * 29 + 8 + 2}, {10, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        selected = 0;
        comboFrame({}, c.count);
        const auto drawn = comboFrame(click(50, 20), c.count);
        // (150, 36) is just below the combo's cell, which ends at y 34, and inside the list.
        const Drawn* list = fillAt(drawn, 150, 36);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->rect.x, 4);
        EXPECT_EQ(list->rect.y, 34);
        EXPECT_EQ(list->rect.w, 200);
        EXPECT_EQ(list->rect.h, c.height);
        // Closes the list so that the next case opens it afresh.
        comboFrame(click(390, 290), c.count); // closes it
    }
}

TEST_F(Combo, PressElsewhereClosesTheListWithoutChoosing)
{
    comboFrame(click(50, 20));
    // (390, 290) lies outside both the combo and its list, so nothing is chosen.
    comboFrame(click(390, 290));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(textCommand(comboFrame({}), "one"), nullptr);
}

// A closable popup at (50, 50, 300, 200): its title bar is 12 + 16 high and its close mark,
// on the right, spans x 326..346, y 54..74.
class Popup : public Layer
{
protected:
    std::vector<Drawn> popupFrame(const Input& input)
    {
        return frame(input, [&](nk_context* ctx) {
            // Read before the popup begins, so it reports the outer window.
            outerWidth = nk_window_get_width(ctx);
            // Puts the title bar's close mark on the right, where the class comment places it.
            ctx->style.window.header.align = NK_HEADER_RIGHT;
            if (open) {
                opened = nk_popup_begin(ctx, NK_POPUP_STATIC, "Help", NK_WINDOW_CLOSABLE, nk_rect(50, 50, 300, 200));
                if (opened) {
                    innerWidth = nk_window_get_width(ctx);
                    nk_layout_row_static(ctx, 30, 100, 1);
                    if (nk_button_label(ctx, "inner"))
                        ++innerFires;
                    // nk_popup_end only follows a popup_begin that answered true.
                    nk_popup_end(ctx);
                } else {
                    // Once the popup answers false it is not begun again in later frames.
                    open = false;
                }
            }
            nk_layout_row_static(ctx, 30, 100, 1);
            if (nk_button_label(ctx, "outer"))
                ++outerFires;
        });
    }
    static Input click(int x, int y) { return {{Ev::Down, x, y}, {Ev::Up, x, y}}; }

    bool open = true;
    bool opened = false;
    float outerWidth = 0, innerWidth = 0;
    int innerFires = 0, outerFires = 0;
};

TEST_F(Popup, CloseMarkMakesPopupBeginAnswerFalse)
{
    auto drawn = popupFrame({});
    EXPECT_TRUE(opened);
    EXPECT_NE(textCommand(drawn, "Help"), nullptr);
    // (336, 64) is the centre of the close mark's span.
    drawn = popupFrame(click(336, 64));
    EXPECT_FALSE(opened);
    EXPECT_EQ(textCommand(drawn, "Help"), nullptr) << "a closed popup draws nothing";
    EXPECT_FALSE(open);
}

TEST_F(Popup, WindowWidthInsideIsThePopups)
{
    popupFrame({});
    EXPECT_EQ(outerWidth, 400);
    // Inside the popup, nk_window_get_width reports the popup's own width.
    EXPECT_EQ(innerWidth, 300);
}

TEST_F(Popup, IsModalAndDrawnOverTheWindow)
{
    // The popup's content starts below its title bar: (55, 83) inside its border and padding.
    popupFrame({});
    // (60, 90) lies inside the inner button, which starts at (55, 83) and is 100 x 30.
    auto drawn = popupFrame(click(60, 90));
    EXPECT_EQ(innerFires, 1);
    popupFrame(click(20, 20));
    EXPECT_EQ(outerFires, 0) << "the window under a static popup takes no input";
    std::size_t outer = 0, popupFill = 0;
    // Indices in drawing order: a popup fill that comes after the outer button's text is drawn
    // over it.
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i].type == NK_COMMAND_TEXT && drawn[i].text == "outer")
            outer = i;
        if (drawn[i].type == NK_COMMAND_RECT_FILLED && drawn[i].rect.x == 50 && drawn[i].rect.w == 300)
            popupFill = i;
    }
    EXPECT_GT(popupFill, outer);

    popupFrame(click(336, 64));
    // Only the second outer click, the one after the close mark, counts.
    popupFrame(click(20, 20));
    EXPECT_EQ(outerFires, 1) << "once closed, the window answers again";
}

// A bordered group (4, 4, 300, 200) of 100 selectable lines 18 high, 22 apart; its clip is
// (5, 5, 298, 198) and line i starts at y = 9 + 22 i - scroll.
class Group : public Layer
{
protected:
    // One flag per line, all unselected; the vector is never resized, so the addresses passed to
    // nk_selectable_label stay valid.
    Group() : flags(100, 0) {}

    std::vector<Drawn> groupFrame(const Input& input, nk_flags groupFlags = NK_WINDOW_BORDER | NK_WINDOW_SCROLL_AUTO_HIDE)
    {
        return frame(input, [&](nk_context* ctx) {
            nk_layout_row_static(ctx, 200, 300, 1);
            if (nk_group_begin(ctx, "list", groupFlags)) {
                // Read inside the group, to show what the group reports as its window.
                groupWidth = nk_window_get_width(ctx);
                for (int i = 0; i < 100; ++i) {
                    nk_layout_row_static(ctx, 18, 250, 1);
                    const std::string name = "line " + std::to_string(i);
                    nk_selectable_label(ctx, name.c_str(), NK_TEXT_LEFT, &flags[static_cast<std::size_t>(i)]);
                }
                nk_group_end(ctx);
            }
        });
    }

    static std::vector<int> shownLines(const std::vector<Drawn>& drawn)
    {
        std::vector<int> lines;
        for (const std::string& t : texts(drawn))
            if (t.rfind("line ", 0) == 0)
                lines.push_back(std::stoi(t.substr(5)));
        return lines;
    }

    static bool hasScrollbar(const std::vector<Drawn>& drawn)
    {
        // A scrollbar is recognised only by its slot colour.
        for (const Drawn& d : drawn)
            if (d.type == NK_COMMAND_RECT_FILLED && isSlot(d.color, NK_COLOR_SCROLLBAR))
                return true;
        return false;
    }

    std::vector<int> flags;
    float groupWidth = 0;
};

TEST_F(Group, DrawsOnlyTheLinesInsideIt)
{
    const auto lines = shownLines(groupFrame({}));
    EXPECT_THAT(lines, ::testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(groupWidth, 400) << "a group is no window of its own";
}

TEST_F(Group, WheelOverItScrollsAndAClickAtTheTopSelectsALaterLine)
{
    // The first frame sets the group up before any wheel reaches it.
    groupFrame({});
    // Each notch scrolls a tenth of the visible height: 19.8 px.
    groupFrame({{Ev::Wheel, 100, 100}, {Ev::Wheel, 100, 100}, {Ev::Wheel, 100, 100}, {Ev::Wheel, 100, 100},
                {Ev::Wheel, 100, 100}});
    const auto lines = shownLines(groupFrame({}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), 4);
    groupFrame({{Ev::Down, 100, 12}, {Ev::Up, 100, 12}});
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 1);
    EXPECT_EQ(flags[4], 1);
}

TEST_F(Group, WheelElsewhereOrWithoutScrollbarDoesNothing)
{
    groupFrame({});
    // (350, 250) lies outside the group (4, 4, 300, 200).
    groupFrame({{Ev::Wheel, 350, 250}});
    EXPECT_EQ(shownLines(groupFrame({})).front(), 0);
    // With NK_WINDOW_NO_SCROLLBAR, a notch over the group does not scroll it.
    groupFrame({{Ev::Wheel, 100, 100}}, NK_WINDOW_BORDER | NK_WINDOW_NO_SCROLLBAR);
    EXPECT_EQ(shownLines(groupFrame({})).front(), 0);
}

TEST_F(Group, ScrollStopsAtTheLastLine)
{
    groupFrame({});
    Input many(200, Event{Ev::Wheel, 100, 100});
    groupFrame(many);
    const auto lines = shownLines(groupFrame({}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), 99);
    EXPECT_EQ(lines.size(), 9u);
}

TEST_F(Group, ScrollbarShowsOnlyWhileThePointerIsOverIt)
{
    // With SCROLL_AUTO_HIDE the scrollbar is drawn only while the pointer is over the group; with
    // BORDER alone it is drawn with the pointer elsewhere too.
    EXPECT_FALSE(hasScrollbar(groupFrame({{Ev::Move, 350, 250}})));
    EXPECT_TRUE(hasScrollbar(groupFrame({{Ev::Move, 100, 100}})));
    EXPECT_TRUE(hasScrollbar(groupFrame({{Ev::Move, 350, 250}}, NK_WINDOW_BORDER)));
}

TEST_F(Layer, LabelWrapBreaksByFontWidth)
{
    struct Case
    {
        const char* text;
        int width, height;
        std::vector<std::string> lines;
    } cases[] = {
        {"aaa bbb ccc dddddddddd", 56, 48, {"aaa bbb", "ccc", "ddddddd", "ddd"}},
        {"aaa bbb ccc dddddddddd", 56, 36, {"aaa bbb", "ccc", "ddddddd"}},
        {"a\nb", 56, 48, {"a", "b"}},
        {"ЖЖЖЖЖЖЖЖ", 56, 48, {"ЖЖЖЖЖЖЖ", "Ж"}},
        {"fits exactly", 96, 12, {"fits exactly"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto drawn = frame({}, [&](nk_context* ctx) {
            nk_layout_row_static(ctx, static_cast<float>(c.height), c.width, 1);
            nk_label_wrap(ctx, c.text);
        });
        EXPECT_EQ(texts(drawn), c.lines);
    }
}

TEST_F(Layer, LabelIsCutToItsCellAndAligned)
{
    const auto drawn = frame({}, [](nk_context* ctx) {
        nk_layout_row_static(ctx, 20, 40, 1);
        // A 40 px cell holds 5 glyphs, so the label is cut to "abcde".
        nk_label(ctx, "abcdefghij", NK_TEXT_LEFT);
        nk_layout_row_static(ctx, 20, 100, 1);
        nk_label(ctx, "ab", NK_TEXT_CENTERED);
    });
    ASSERT_THAT(texts(drawn), ::testing::ElementsAre("abcde", "ab"));
    // "ab" is 16 px wide, centred in 100 px from x 4: 4 + 42 = 46.
    EXPECT_EQ(textCommand(drawn, "ab")->rect.x, 4 + (100 - 16) / 2);
}

TEST_F(Layer, RowsPlaceCellsLeftToRightAndWrap)
{
    std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    const auto drawn = frame({}, [&](nk_context* ctx) {
        // Three 50-wide cells with 4 px between them put x at 4, 58 and 112; the fourth label
        // starts a new row, 20 + 4 lower.
        nk_layout_row_static(ctx, 20, 50, 3);
        for (int i = 0; i < 4; ++i)
            nk_label(ctx, names[static_cast<std::size_t>(i)].c_str(), NK_TEXT_LEFT);
        nk_layout_row_static(ctx, 20, 50, 1); // an empty band
        nk_layout_row_begin(ctx, NK_STATIC, 20, 2);
        nk_layout_row_push(ctx, 30);
        nk_label(ctx, "e", NK_TEXT_LEFT);
        nk_layout_row_push(ctx, 70);
        nk_label(ctx, "f", NK_TEXT_LEFT);
        nk_layout_row_end(ctx);
    });
    struct Where
    {
        const char* name;
        float x, y;
    } expected[] = {{"a", 4, 8}, {"b", 58, 8}, {"c", 112, 8}, {"d", 4, 32}, {"e", 4, 80}, {"f", 38, 80}};
    for (const Where& w : expected) {
        SCOPED_TRACE(w.name);
        const Drawn* t = textCommand(drawn, w.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rect.x, w.x);
        EXPECT_EQ(t->rect.y, w.y); // centred vertically: 4 into a 20-high cell
    }
}

TEST_F(Layer, ImageCommandCarriesTheCellAndTheRegion)
{
    struct nk_image picture{};
    picture.handle.id = 7;
    picture.w = picture.h = 108;
    // Only the handle and the first region value are set; the test checks that both pass through
    // to the command unchanged.
    picture.region[0] = 20;
    const auto drawn = frame({}, [&](nk_context* ctx) {
        nk_layout_row_static(ctx, 108, 108, 1);
        nk_image(ctx, picture);
    });
    const Drawn* image = nullptr;
    for (const Drawn& d : drawn)
        if (d.type == NK_COMMAND_IMAGE)
            image = &d;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->img.handle.id, 7);
    EXPECT_EQ(image->img.region[0], 20);
    // The command's rectangle is the cell, (4, 4) and 108 wide.
    EXPECT_EQ(image->rect.x, 4);
    EXPECT_EQ(image->rect.w, 108);
}

TEST_F(Layer, WindowKeepsItsFirstPlaceAndItsScalerIsOnlyDrawn)
{
    const nk_flags flags = NK_WINDOW_BORDER | NK_WINDOW_SCALABLE | NK_WINDOW_NO_SCROLLBAR | NK_WINDOW_SCALE_LEFT;
    auto triangleAtLeft = [](const std::vector<Drawn>& drawn) {
        // Any filled triangle counts as the scaler; nothing else in this empty window draws one.
        for (const Drawn& d : drawn)
            if (d.type == NK_COMMAND_TRIANGLE_FILLED)
                return true;
        return false;
    };
    auto drawn = frame({}, [](nk_context*) {}, flags);
    EXPECT_TRUE(triangleAtLeft(drawn));
    // Presses on the scaler at the lower left, drags to (100, 200) in the next frame and releases
    // there; the background still measures 400 x 300 afterwards.
    frame({{Ev::Down, 4, 294}}, [](nk_context*) {}, flags);
    drawn = frame({{Ev::Move, 100, 200}}, [](nk_context*) {}, flags);
    frame({{Ev::Up, 100, 200}}, [](nk_context*) {}, flags);
    ASSERT_FALSE(drawn.empty());
    const Drawn* background = fillAt(drawn, 1, 1);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->rect.w, 400);
    EXPECT_EQ(background->rect.h, 300);

    // Beginning the same window again with another rectangle keeps its first place and size;
    // nk_clear then discards this frame's commands.
    nk_begin(&ctx, "test", nk_rect(10, 10, 50, 50), flags);
    EXPECT_EQ(nk_window_get_width(&ctx), 400);
    nk_end(&ctx);
    nk_clear(&ctx);
}

} // namespace
