# Three volumes, no chain.
title Weekly backup of drives C: and D:
volume 1 Backup of C:\ 12-20-26 10:15a
volume 2 Backup of C:\ 12-20-26 10:41a
volume 3 Backup of D:\ 12-20-26 11:02a
note 3 volume(s) on tape
