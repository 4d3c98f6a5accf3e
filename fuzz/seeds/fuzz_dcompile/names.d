BEGIN ~../../sentinel/evil~ IF ~~ THEN BEGIN a SAY ~a~ IF ~~ THEN EXTERN ~..\..\x~ 0 END
APPEND ~C:evil~ IF ~~ THEN BEGIN b SAY ~b~ COPY_TRANS ~../y~ 0 END END
EXTEND_BOTTOM ~EV..IL~ 0 IF ~~ THEN EXIT END
REPLACE_SAY ~a/b~ 0 ~x~
SET_WEIGHT ~a\b~ 0 #1
CHAIN A c1 ~hi~ == ~../evil~ ~there~ END ~..~ 0
INTERJECT A 0 v == ~x:y~ ~hi~ END ~../z~ 1
APPEND A CHAIN2 ~../w~ c2 ~x~ END ~../v~ 0 END
