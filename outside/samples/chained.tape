# Volume 3 goes on from another tape.
title Month-end backup of drive C:
volume 1 Backup of C:\ 12-31-26  6:00p
volume 2 Backup of C:\ 12-31-26  6:52p
chained 3
note 3 volume(s) on tape
