// The setup screens: Bike Setup with Suspension and Gearing and Advanced
// Stability Setup, Customize Controls, Graphics/Sound Setup and Advanced
// Graphics Setup. Their items are the setting records themselves; a change
// reaches the ridden bike at once only while the viewed rider is the local
// human, otherwise it waits for the next race start.
#pragma once

struct widget_rect;
struct bike_record;
struct overlay_pen;
struct key_binding;

enum {
  MENU_SUSPENSION = 8,
  MENU_ADVANCED_STABILITY = 9,
  MENU_ADVANCED_GRAPHICS = 12,
};

void draw_bike_setup_screen();
void handle_bike_setup_screen(int key);
void draw_suspension_screen();
void handle_suspension_screen(int key);
void draw_advanced_stability_screen();
void handle_advanced_stability_screen(int key);
void draw_controls_screen();
void handle_controls_screen(int key);
void draw_graphics_sound_screen();
void handle_graphics_sound_screen(int key);
void draw_advanced_graphics_screen();
void handle_advanced_graphics_screen(int key);

// The item rectangles of a setup screen into list; their number.
int setup_menu_rects(int screen, const widget_rect **list);

// The bike changes take effect on: the viewed rider's while it is the local
// human, else null.
bike_record *setup_viewed_bike();

// The chooser's callback of the Bike choice.
void on_bike_chosen(int index);

// The grey readout of Suspension and Gearing row (0..15) for the chosen
// model; 0 when the row has none or the model is not in the bike table.
int suspension_readout_text(int row, char *out, int size);

// The Available note of Advanced Graphics item 6 or 7.
int advanced_graphics_available(int item);

// The preset whose twelve values all equal the settings (the last of equal
// ones), or -1 for custom; and the box text for it.
int graphics_preset_current();
int graphics_preset_matching(const struct graphics_preset_row *rows, int count);
const char *graphics_preset_box_text();

// A binding's row: label, then its key, its axis with its direction, or
// "None"; "<<PRESS A KEY>>" while it is being captured.
void draw_binding_row(key_binding *b, int highlighted, const overlay_pen *pen, float scale, float w,
                      float align, float split);
// The text the value box of a binding shows.
void binding_row_text(const key_binding *b, char *out, int size);
