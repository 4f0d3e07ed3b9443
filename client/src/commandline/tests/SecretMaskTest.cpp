#include <gtest/gtest.h>

#include "commandline/SecretMask.h"

namespace {

TEST(SecretMask, SecretValuesAreMaskedAndOptionsStay) {
  struct Row {
    const char* name;
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"no secrets", "/bin/Q --join 1-2-3 -n Ann", "/bin/Q --join 1-2-3 -n Ann"},
      {"each one-value option", "/bin/Q --pwd a --st b --shared_token c -t d --s1 e",
       "/bin/Q --pwd *** --st *** --shared_token *** -t *** --s1 ***"},
      {"-s keeps the login", "/bin/Q -s ann@x.test hunter2 --host", "/bin/Q -s ann@x.test *** --host"},
      {"--identity takes several values", "/bin/Q --identity r1 a1 -n Ann",
       "/bin/Q --identity *** *** -n Ann"},
      {"-i attached", "/bin/Q -ir1 a1", "/bin/Q -i*** ***"},
      {"--option=value", "/bin/Q --pwd=a --join=5", "/bin/Q --pwd=*** --join=5"},
      {"attached short value", "/bin/Q -tTOKEN", "/bin/Q -t***"},
      {"a value that looks like an option", "/bin/Q --pwd -x", "/bin/Q --pwd ***"},
      {"link carries a command line", "quorvane://--join%201%20--pwd%20s3cret",
       "quorvane://--join 1 --pwd ***"},
      {"option at the end, no value", "/bin/Q --pwd", "/bin/Q --pwd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CMD::maskSecrets(row.in), row.out);
  }
}

}  // namespace
