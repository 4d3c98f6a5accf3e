BEGIN %A% IF ~~ THEN BEGIN a SAY %line% [S1] %female%
  + ~True()~ + @1 DO ~DestroySelf()~ + b
  ++ #2 JOURNAL @2 FLAGS 1 EXTERN %v% %n%
  IF ~~ THEN + a
  COPY_TRANS %A% 0
END
IF ~~ THEN BEGIN b SAY %% ++ %v% EXIT END
EXTEND_TOP A %n% #1 ++ !1 %x% + a END
CHAIN IF ~True()~ THEN A c1 @1 == B #2 DO ~DestroySelf()~ END
  IF ~False()~ THEN EXTERN A 0
  ++ @3 DO ~DestroySelf()~ EXIT
  + ~~ + %v% + c1
  COPY_TRANS B 0
I_C_T3 A %n% V3 == B %hi% END
INTERJECT_COPY_TRANS3 A 0 V4 == B IF ~True()~ THEN @2 END
