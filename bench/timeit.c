/* Runs a command and writes its figures to a file, as GNU time -f "%e %M %U %S" does, to
   the microsecond (GNU time gives hundredths: a tenth of a job that takes 0.1 s).

     timeit -o FILE COMMAND [ARG...]

   FILE gets one line "WALL_SECONDS PEAK_KIB USER_SECONDS SYSTEM_SECONDS THREADS": the wall
   time from the start of the command to its end, its peak resident memory, its CPU time
   (with the programs it waited for) and the most threads it was seen to run at once
   (its /proc status looked at every millisecond by a thread of this program, while the
   main one waits for the command's end). The exit status is the command's (128 + N when signal
   N ended it). Compiled by bench/bench_lib.sh into the benchmark's folder. It is small and
   forks without copying much: the child's memory before it runs the command counts in
   the peak. */
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

static pid_t child;
static atomic_int finished;
static int most_threads = 1;

static void *count_threads(void *unused) {
  (void)unused;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)child);
  const struct timespec pause = {0, 1000000};
  while (!atomic_load(&finished)) {
    FILE *status = fopen(path, "r");
    if (status != NULL) {
      char line[256];
      while (fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "Threads:", 8) == 0) {
          const int threads = atoi(line + 8);
          if (threads > most_threads) most_threads = threads;
          break;
        }
      }
      fclose(status);
    }
    nanosleep(&pause, NULL);
  }
  return NULL;
}

int main(int argc, char **argv) {
  if (argc < 4 || strcmp(argv[1], "-o") != 0) {
    fputs("usage: timeit -o FILE COMMAND [ARG...]\n", stderr);
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    perror("timeit: fork");
    return 127;
  }
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    fprintf(stderr, "timeit: %s: ", argv[3]);
    perror(NULL);
    _exit(127);
  }
  child = pid;
  pthread_t counter;
  const int counting = pthread_create(&counter, NULL, count_threads, NULL) == 0;
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("timeit: wait4");
      return 127;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  atomic_store(&finished, 1);
  if (counting) pthread_join(counter, NULL);
  double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  FILE *out = fopen(argv[2], "w");
  if (out == NULL) {
    perror("timeit: the figures' file");
    return 127;
  }
  fprintf(out, "%.6f %ld %.6f %.6f %d\n", wall, usage.ru_maxrss, seconds(usage.ru_utime),
          seconds(usage.ru_stime), most_threads);
  fclose(out);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
