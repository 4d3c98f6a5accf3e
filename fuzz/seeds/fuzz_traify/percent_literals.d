BEGIN %both " and ~%
IF ~~ THEN BEGIN a SAY %x% [S] %y% ++ %z% + a END
