BEGIN ~NEW~ IF ~True()~ THEN BEGIN s SAY %greeting%
  + ~True()~ + @1 DO ~DestroySelf()~ + t
  ++ #1 EXTERN %A% %n%
  IF ~~ THEN + s
END
IF ~~ THEN BEGIN t SAY %v% ++ #2 EXIT COPY_TRANS A 0 END
EXTEND_BOTTOM A %n% ++ %x% EXTERN NEW t + ~False()~ + #3 EXIT END
CHAIN IF ~True()~ THEN A c1 ~a~ == B IF ~False()~ THEN ~b~ DO ~DestroySelf()~ == A ~c~ END
  IF ~False()~ THEN EXTERN B 0
  ++ ~r~ DO ~DestroySelf()~ EXIT
  IF ~~ THEN + 0
  COPY_TRANS A 1
I_C_T A 1 V1 == B ~i~ END
I_C_T3 A 1 V3 == B ~j~ DO ~DestroySelf()~ END
INTERJECT_COPY_TRANS3 A %n% V4 == B ~k~ END
