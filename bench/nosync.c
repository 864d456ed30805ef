/* For the benchmark's breakdown only: makes fsync and fdatasync return at
 * once without writing anything, so that a run shows what the program costs
 * without waiting for the device. Loaded with LD_PRELOAD into a timed run of
 * the program; never part of the program or of its tests. */
int fsync(int fd) {
  (void)fd;
  return 0;
}

int fdatasync(int fd) {
  (void)fd;
  return 0;
}
