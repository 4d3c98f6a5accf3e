// Its texts come from demomod/<language>/innkeep.TRA.
BEGIN ~INNKEEP~
IF ~NumTimesTalkedTo(0)~ THEN BEGIN hello
  SAY @1 = @2
  IF ~~ THEN REPLY @3 DO ~SetGlobal("InnRoom","GLOBAL",1)~ GOTO room
  IF ~~ THEN REPLY @4 EXIT
END
IF ~~ THEN BEGIN room
  SAY @5
  IF ~~ THEN EXIT
END
