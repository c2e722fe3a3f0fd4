#pragma once

// For the small steps that every field of a listing takes (the string
// space's checks and moves, finding an operand, the field scan's first
// look): inlined whatever the compiler's limits say. Each is a few
// instructions; out of line it would be a call that saves and restores
// registers, in a field that costs a few hundred instructions in all.
// Nothing else is marked, so that the rest of the layer stays small on DOS.
#define LAYER_HOT_INLINE [[gnu::always_inline]] inline
