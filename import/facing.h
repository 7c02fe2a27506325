// Which way the figure stands and faces in our axes (+z up, +x right, the
// viewer at -y): the model's up axis from the options, else from the file,
// else +y; then, judged on the frames drawn, a figure that lies flat in all
// of them is stood up and one that shows the viewer its narrow side is
// turned a quarter, unless the options say how it stands and faces.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/affine.h"
#include "import/import.h"
#include "import/model.h"
#include "import/pieces.h"
#include "import/placement.h"

namespace mode13::import {

// From the model's axes into ours: its up to +z, its front (the side a
// character shows the viewer of a front view) to -y, its right to +x. up,
// when given, is the model's up instead of the file's. used_up: the
// model's axis that goes to +z.
Affine up_conversion(const FileAxes& axes, const std::optional<SignedAxis>& up, SignedAxis& used_up);

// Turns posing.up so that the figure stands and faces the viewer as the
// options ask, or as guessed from the frames that posing draws: each guess
// made is one line in notes, naming the option that undoes it. used_up is
// what up_conversion gave.
void face_the_viewer(const std::vector<Piece>& pieces, const ImportOptions& options, SignedAxis used_up,
                     const std::string& label, Posing& posing, std::vector<std::string>& notes);

// How much of the view from the front (along +y) and from the side (along
// -x) the outlines of the drawn frames cover, summed over the frames, in
// cells of one grid: the figure's broad side is the one that covers more.
struct Outlines {
    double front = 0.0, side = 0.0;
};
Outlines drawn_outlines(const std::vector<Piece>& pieces, const Posing& posing);

// A rotation about our up axis by degrees, counter-clockwise seen from
// above; exact for whole quarter turns.
Affine turn_about_up(double degrees);

}  // namespace mode13::import
