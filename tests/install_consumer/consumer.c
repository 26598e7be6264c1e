/* SPDX-License-Identifier: MIT */
/* A C host of the installed library: includes its header, links it and calls it. */
#include <stdio.h>
#include <string.h>

#include <vexlor/vexlor.h>

int main(void) {
  VX_COMMAND command;
  char text[16];
  VX_CLIENT_HANDLE client = NULL;

  if (VX_command_init(&command, (int)sizeof command) != 0 || command.major != 1)
    return 1;
  VX_str_flags(VX_FLAG_ERR | VX_FLAG_CHG, text, sizeof text);
  if (strcmp(text, "Err | --- | Chg") != 0)
    return 2;
  if (VX_register(&client, NULL, NULL) != 0 || VX_unregister(client) != 0)
    return 3;
  puts("installed library works");
  return 0;
}
