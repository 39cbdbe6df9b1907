// A loadable library beside KelClient that exports no entry 1: what a wrong
// or damaged installation of an outside library looks like.
extern "C" int NotTheEntry() { return 1; }
