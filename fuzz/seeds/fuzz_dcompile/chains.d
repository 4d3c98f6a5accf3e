CHAIN IF WEIGHT #1 ~True()~ THEN A c1 ~a~ == B IF ~False()~ THEN ~b~ DO ~DestroySelf()~ = ~c~ == A ~d~ COPY_TRANS A 0
INTERJECT A 1 V1 == B ~i~ == A IF ~True()~ THEN ~j~ END B 0
I_C_T A 0 V2 == B ~k~ DO ~DestroySelf()~ END
