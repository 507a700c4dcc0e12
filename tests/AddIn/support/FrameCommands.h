#pragma once

// One frame of a dialog run straight through the toolkit, input fed in and the commands it drew
// read back: no window manager, no timing.

#include <string>
#include <vector>

#include "PError.h"
#include "PGuiFrame.h"

class FrameCommands
{
public:
    struct Drawn
    {
        nk_command_type type;
        struct nk_rect rect;
        std::string text;
        struct nk_vec2 from, to; // a line's ends
        struct nk_image image;
    };

    struct Click
    {
        float x, y;
    };

    // Runs one frame with optional clicks; answers the message of the code-0 error by which the
    // frame asked to close, empty when it did not.
    std::string frame(PGuiFrame& dialog, const std::vector<Click>& clicks = {})
    {
        nk_context* ctx = dialog.context();
        nk_clear(ctx);
        nk_input_begin(ctx);
        for (const Click& c : clicks) {
            nk_input_motion(ctx, int(c.x), int(c.y));
            nk_input_button(ctx, NK_BUTTON_LEFT, int(c.x), int(c.y), 1);
            nk_input_button(ctx, NK_BUTTON_LEFT, int(c.x), int(c.y), 0);
        }
        nk_input_end(ctx);
        drawn.clear();
        std::string closing;
        try {
            dialog.setupUI();
        } catch (const PError& e) {
            if (e.code() == 0)
                closing = e.message().toStdString();
        }
        const nk_command* c;
        nk_foreach(c, ctx)
        {
            drawn.push_back({c->type, c->rect, std::string(c->text ? c->text : "", c->text ? c->length : 0),
                             c->points[0], c->points[1], c->img});
        }
        return closing;
    }

    const Drawn* find(const std::string& s) const
    {
        for (const Drawn& d : drawn)
            if (d.type == NK_COMMAND_TEXT && d.text == s)
                return &d;
        return nullptr;
    }

    bool shows(const std::string& s) const { return find(s) != nullptr; }

    // A click in the middle of a text; none when the text is not drawn.
    std::vector<Click> at(const std::string& s) const
    {
        const Drawn* d = find(s);
        if (!d)
            return {};
        return {{d->rect.x + d->rect.w / 2, d->rect.y + d->rect.h / 2}};
    }

    std::vector<Drawn> drawn;
};
