/* The lobby lists of a program on the peer library's C interface. The library
 * keeps a list readable only while it calls the lobby-list listeners, and the
 * C interface registers no listener; LobbyListKeeper.cpp listens for the
 * program: it keeps each list's lobby ids and asks, from inside the call, for
 * each listed lobby's data, which puts the listed record (owner, members,
 * data) into the lobby cache that the C functions read. Compiles as C and as
 * C++; callers run on the thread that calls ZentraProcessData. */
#ifndef TD_LOBBY_LIST_KEEPER_H
#define TD_LOBBY_LIST_KEEPER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the listener with the initialised library; 0 when refused. */
int td_keep_lobby_lists(void);
/* Forgets the last list (call before asking for the next one). */
void td_forget_lobby_list(void);
/* 1 once a list has arrived since the last td_forget_lobby_list. */
int td_lobby_list_arrived(void);
/* The listed lobby at `index`, 0 past the end. */
uint64_t td_listed_lobby(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
