# Brackenfall's default game mode: capture the intel.
#
# Two teams fight over each other's intel. Carry the enemy intel to your own
# spawn point to capture it. A round ends when the map timer runs out or a
# team reaches the capture limit; then the next map of the rotation starts.
#
# The server imports this module and calls create_server() once at start-up.
# Only bflib and the standard library are used.

from bflib import server, constants

# ---------------------------------------------------------------------------
# Settings: change these to run your own server.
# ---------------------------------------------------------------------------
SERVER_NAME = "Brackenfall server"  # name shown in the public server list
MASTER = False               # announce this server to the master server
MAP_ROTATION = ["republic", "riverside"]  # maps played in turn; the first starts
CAPTURE_LIMIT = 3            # captures that win a round
KILL_SCORE = 1               # points for killing an enemy
CAPTURE_SCORE = 10           # points for capturing the enemy intel
MAX_CRATES = 2               # rocket crates standing at once
CRATE_SPAWN_TIME = 15.0      # seconds between crate spawns
ROUND_END_DELAY = 5.0        # seconds between a round's end and the next map
BALANCE_MARGIN = 1           # a team may be at most this many players larger than the other
FRIENDLY_FIRE = False        # can players hurt their own team
CAPTURE_SOUND = "capture"    # event sound played to everybody on a capture
ROUND_END_SOUND = "roundend" # event sound played to everybody when a round ends
CHAT_SAMPLES = ("", "hello", "it is only a game")  # quick-chat sounds players may send
TRAIN_COUNT = 4              # trains "train1".."trainN" are looked up on each map
NODE_COUNT = 16              # nodes "trainK_node1".."trainK_nodeN" per train
# ---------------------------------------------------------------------------

TEAM_NAMES = {constants.TEAM_1: "Greenites", constants.TEAM_2: "Bluekins"}


def other_team(team):
    return constants.TEAM_2 if team == constants.TEAM_1 else constants.TEAM_1


class Train(object):
    """A map train and the nodes it loops through, found by their ids:
    "trainK" for the train and "trainK_node1", "trainK_node2", ... for its
    nodes in travel order."""

    def __init__(self, game, index):
        self.entity = None
        self.nodes = []
        self.current = 0
        capsule = game.server.get_entity("train%d" % index)
        if capsule is None:
            return
        self.entity = server.Entity(capsule)
        for n in range(1, NODE_COUNT + 1):
            node = game.server.get_entity("train%d_node%d" % (index, n))
            if node is None:
                break
            self.nodes.append(server.Entity(node))

    def update(self):
        if self.entity is None or not self.nodes:
            return
        # set_node answers False once the train has arrived: head on.
        if not self.entity.set_node(self.nodes[self.current]):
            self.current = (self.current + 1) % len(self.nodes)
            self.entity.set_node(self.nodes[self.current])


class Player(object):
    """The script object of one player's character."""

    def __init__(self, game, capsule):
        self.game = game
        self.character = server.Character(capsule)

    # Handlers: returning False vetoes the action.
    def on_hit(self, attacker):
        if FRIENDLY_FIRE or attacker is None or attacker is self:
            return True
        return attacker.character.get_team() != self.character.get_team()

    def on_death(self, killer=None):
        if killer is None or killer is self:
            return
        if killer.character.get_team() == self.character.get_team():
            return
        killer.character.set_score(killer.character.get_score() + KILL_SCORE)

    def on_team(self, team):
        if team not in (constants.TEAM_SPEC, constants.TEAM_1, constants.TEAM_2):
            return False
        if team != constants.TEAM_SPEC and self.game.team_too_large(team, self):
            self.character.send_chat("%s has too many players: join the %s."
                                     % (TEAM_NAMES[team], TEAM_NAMES[other_team(team)]))
            return False
        return True

    def on_chat(self, text, sample):
        if text.startswith("/"):
            self.game.command(self, text[1:])
            return False
        return sample in CHAT_SAMPLES

    def on_team_chat(self, text, sample):
        if text.startswith("/"):
            return False
        return sample in CHAT_SAMPLES

    def on_intel_pickup(self):
        if self.game.round_over:
            return False
        team = self.character.get_team()
        self.game.server.send_chat("%s of the %s has the %s intel!"
                                   % (self.character.get_name(), TEAM_NAMES.get(team, "spectators"),
                                      TEAM_NAMES.get(other_team(team), "")))
        return True

    def on_intel_capture(self):
        if self.game.round_over:
            return False
        self.game.capture(self)
        return True

    def on_intel_lose(self):
        self.game.server.send_chat("%s dropped the intel." % self.character.get_name())

    def on_destroy(self):
        self.game.players.discard(self)


class Game(object):
    """The server object: settings and server-level hooks."""

    def __init__(self, capsule):
        self.server = server.Server(capsule)
        self.master = MASTER
        self.name = SERVER_NAME
        self.max_crates = MAX_CRATES
        self.crate_spawn_time = CRATE_SPAWN_TIME
        self.players = set()
        self.map_index = 0
        self.captures = {constants.TEAM_1: 0, constants.TEAM_2: 0}
        self.round_over = False
        self.next_map_timer = 0.0
        self.trains = []
        self.want_trains = False

    # Server-level hooks.
    def on_start(self):
        self.start_map(0)

    def create_character(self, capsule):
        player = Player(self, capsule)
        self.players.add(player)
        return player

    def update(self, dt):
        if self.round_over:
            self.next_map_timer -= dt
            if self.next_map_timer <= 0.0:
                self.start_map((self.map_index + 1) % len(MAP_ROTATION))
            return
        if self.want_trains:
            # The map requested in start_map is loaded after the hook that
            # asked for it returns, so its trains are looked up here.
            self.want_trains = False
            trains = [Train(self, i) for i in range(1, TRAIN_COUNT + 1)]
            self.trains = [train for train in trains if train.entity is not None]
        for train in self.trains:
            train.update()
        if self.server.get_map_time() <= 0.0:
            self.end_round(None)

    def on_intel_return(self):
        self.server.send_chat("The intel has returned home.")

    # Rules.
    def start_map(self, index):
        self.map_index = index
        self.captures = {constants.TEAM_1: 0, constants.TEAM_2: 0}
        self.round_over = False
        self.trains = []
        self.want_trains = True
        self.server.set_map(MAP_ROTATION[index])

    def team_size(self, team, exclude=None):
        count = 0
        for player in self.players:
            if player is not exclude and player.character.get_team() == team:
                count += 1
        return count

    def team_too_large(self, team, joining):
        """Whether joining this team would put it more than BALANCE_MARGIN
        players ahead of the other."""
        mine = self.team_size(team, joining) + 1
        theirs = self.team_size(other_team(team), joining)
        return mine - theirs > BALANCE_MARGIN

    def capture(self, player):
        team = player.character.get_team()
        if team not in self.captures:
            return
        self.captures[team] += 1
        player.character.set_score(player.character.get_score() + CAPTURE_SCORE)
        self.server.play_sound(CAPTURE_SOUND, 1)
        self.server.send_chat("%s captured the intel for the %s! (%d - %d)"
                              % (player.character.get_name(), TEAM_NAMES[team],
                                 self.captures[constants.TEAM_1], self.captures[constants.TEAM_2]))
        if self.captures[team] >= CAPTURE_LIMIT:
            self.end_round(team)

    def end_round(self, winner):
        if self.round_over:
            return
        self.round_over = True
        self.next_map_timer = ROUND_END_DELAY
        self.trains = []
        if winner is None:
            t1 = self.captures[constants.TEAM_1]
            t2 = self.captures[constants.TEAM_2]
            if t1 != t2:
                winner = constants.TEAM_1 if t1 > t2 else constants.TEAM_2
        if winner is None:
            self.server.send_chat("Time is up: the round is a draw.")
        else:
            self.server.send_chat("The %s win the round!" % TEAM_NAMES[winner])
        self.server.play_sound(ROUND_END_SOUND, 1)
        self.server.send_chat("Next map: %s" % MAP_ROTATION[(self.map_index + 1) % len(MAP_ROTATION)])

    def command(self, player, text):
        words = text.split()
        if not words:
            return
        if words[0] == "score":
            player.character.send_chat("%s %d - %d %s" % (
                TEAM_NAMES[constants.TEAM_1], self.captures[constants.TEAM_1],
                self.captures[constants.TEAM_2], TEAM_NAMES[constants.TEAM_2]))
        elif words[0] == "time":
            player.character.send_chat("%d seconds left" % max(0, int(self.server.get_map_time())))
        elif words[0] == "kill":
            player.character.kill()
        else:
            player.character.send_chat("Commands: /score, /time, /kill")


# The running game, made once by create_server.
game = None


def create_server(capsule):
    global game
    game = Game(capsule)
    return game
