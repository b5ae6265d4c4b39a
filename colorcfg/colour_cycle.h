#pragma once
// The colour cycling rules of the colour set-up menu: each press of F, B or D moves
// one colour on, skipping the combinations that would hide the text.

namespace brightpost::colorcfg {

// The next foreground (0-15) after `foreground` on `background`: one step on, and one
// more (at most) when the text would vanish (equal to the background, or black and dark
// grey on each other). A stored value outside 0-15 starts again from 0.
int NextForeground(int foreground, int background);

// The next background (0-7) behind `foreground`: one step on, and one more (at most)
// when it equals the foreground or would put dark grey on black. A stored value outside
// 0-7 starts again from 0.
int NextBackground(int foreground, int background);

// The next border colour: (border + 1) mod 16, every value in turn.
int NextBorder(int border);

}  // namespace brightpost::colorcfg
