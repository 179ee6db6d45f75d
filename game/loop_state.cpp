/*
 * Holds the menu and loop state shared across the game.
 */
#include "game/loop_state.h"

int menu_screen = MENU_NONE, menu_item;
frame_loop_state loop;
