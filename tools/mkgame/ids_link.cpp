// mkgame's build takes tools/mkgame/*.cpp and the fixture writers; the IDS texts come in here.
#include "idsfiles.cpp"
