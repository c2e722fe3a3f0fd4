# A tape that was formatted but never written.
title Tape formatted 12-01-26
note No volumes on this tape.
