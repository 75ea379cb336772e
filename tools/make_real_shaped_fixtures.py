#!/usr/bin/env python3
"""Writes tests/fixtures/real-shaped/: a few small transcripts written by the
project in the shapes the applications' real files show. The tests that hold
the reader to real transcripts always read these, and the real ones too when
a folder of them lies beside the project.

    tools/make_real_shaped_fixtures.py [FOLDER]

What they hold, so that a reader is tried on every shape at once:
- Claude Code sessions of three generations: sub-agent lines inline in the
  session (1.0), sub-agent files beside it (2.0), sub-agent files under
  <session>/subagents/ with a .meta.json (2.1), and an orphan sub-agent file;
- Windows working folders (C:\\Users\\...), and the POSIX ones of the
  desktop application's sessions (/sessions/...), with its descriptor;
- long lines: an image attachment of about 300 KB, a tool result of about
  80 KB with its copy in toolUseResult;
- progress lines (hooks, shell, a sub-agent's whole message nested), queue
  lines (enqueue with content, dequeue, remove), attachment lines, system
  lines with and without subtype, file snapshots, summaries, permission and
  last-prompt lines without time stamps;
- one answer split over several lines sharing its message id, thinking
  blocks, tool results as text and as lists, toolUseResult as a string,
  interrupted requests, slash commands in both shapes, isMeta lines;
- time stamps with microseconds, going backwards, across midnight in
  Europe/Sofia; raw and escaped non-ASCII text, a surrogate pair, ANSI
  escapes; an empty file;
- what the day cost and produced: usage with its cache-write parts, a web
  search and a model the price table does not know, an answer streamed over
  lines whose output grows, a resumed session that copies earlier lines with
  their instants, edits with their structuredPatch, creations with and
  without one, git's commit summaries in a shell's stdout (a branch, a first
  commit) and pr-link lines.

The output is the same on every run (no clock, no randomness).
"""
import base64
import hashlib
import json
import os
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "real-shaped")


def uid(*parts):
    h = hashlib.sha256("/".join(map(str, parts)).encode()).hexdigest()
    return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:32]}"


def dump(obj):
    # Compact, as the applications write it; non-ASCII kept raw.
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


class Session:
    """Lines of one transcript, in the key order the application uses."""

    def __init__(self, sid, cwd, version, branch="main", agent=None, sidechain=False):
        self.sid, self.cwd, self.version, self.branch = sid, cwd, version, branch
        self.agent, self.sidechain = agent, sidechain
        self.lines = []
        self.parent = None
        self.n = 0

    def _base(self, kind):
        self.n += 1
        u = uid(self.sid, self.agent, self.n)
        d = {"parentUuid": self.parent, "isSidechain": self.sidechain, "userType": "external", "cwd": self.cwd,
             "sessionId": self.sid, "version": self.version}
        if self.branch is not None:
            d["gitBranch"] = self.branch
        if self.agent:
            d["agentId"] = self.agent
        d["type"] = kind
        return d, u

    def _add(self, d, u, ts, extra=None):
        d["uuid"] = u
        d["timestamp"] = ts
        if extra:
            d.update(extra)
        self.lines.append(dump(d))
        self.parent = u
        return u

    def user(self, ts, content, sidechain=None, **extra):
        d, u = self._base("user")
        if sidechain is not None:
            d["isSidechain"] = sidechain
        d["message"] = {"role": "user", "content": content}
        return self._add(d, u, ts, extra)

    def tool_result(self, ts, tool_id, content, result=None, is_error=None):
        block = {"tool_use_id": tool_id, "type": "tool_result", "content": content}
        if is_error is not None:
            block["is_error"] = is_error
        extra = {} if result is None else {"toolUseResult": result}
        return self.user(ts, [block], **extra)

    def assistant(self, ts, blocks, msg, req, model="claude-opus-4-6", sidechain=None, out_tokens=12, writes=0,
                  searches=None):
        """One line per block, as the application splits one answer; the
        usage is repeated on each line but its output, which grows."""
        for i, block in enumerate(blocks):
            d, u = self._base("assistant")
            if sidechain is not None:
                d["isSidechain"] = sidechain
            del d["type"]
            usage = {"input_tokens": 3, "cache_creation_input_tokens": writes, "cache_read_input_tokens": 11515,
                     "cache_creation": {"ephemeral_5m_input_tokens": writes - writes // 4,
                                        "ephemeral_1h_input_tokens": writes // 4},
                     "output_tokens": out_tokens + 40 * i, "service_tier": "standard"}
            if searches is not None:
                usage["server_tool_use"] = {"web_search_requests": searches, "web_fetch_requests": 0}
            d["message"] = {"model": model, "id": msg, "type": "message", "role": "assistant", "content": [block],
                            "stop_reason": None, "stop_sequence": None, "usage": usage}
            d["requestId"] = req
            d["type"] = "assistant"
            self._add(d, u, ts[i] if isinstance(ts, list) else ts)

    def progress(self, ts, data, tool_id):
        d, u = self._base("progress")
        d["data"] = data
        d["parentToolUseID"] = tool_id
        d["toolUseID"] = tool_id
        d["timestamp"] = ts
        d["uuid"] = u
        self.lines.append(dump(d))

    def system(self, ts, content=None, subtype=None, **extra):
        d, u = self._base("system")
        if subtype:
            d["subtype"] = subtype
        if content is not None:
            d["content"] = content
        d["isMeta"] = False
        d["level"] = "info"
        return self._add(d, u, ts, extra)

    def raw(self, obj):
        self.lines.append(dump(obj))

    def write(self, path):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8", newline="\n") as f:
            f.write("".join(line + "\n" for line in self.lines))


def text(t):
    return {"type": "text", "text": t}


def tool(tool_name, tid, **inp):
    return {"type": "tool_use", "id": tid, "name": tool_name, "input": inp}


def thinking(t):
    return {"type": "thinking", "thinking": t, "signature": "[REDACTED_SIGNATURE]"}


# --- Claude Code 2.1, a Windows working folder: the main session -----------
WIN = "C:\\Users\\lea\\Documents\\Ostrane\\ClientA\\challenge-1\\Lea"
PROJECT = "code/C--Users-lea-Documents-Ostrane-ClientA-challenge-1-Lea"
main_id = uid("main-2.1")
s = Session(main_id, WIN, "2.1.39", branch="")
s.raw({"type": "file-history-snapshot", "messageId": uid("snap", 1),
       "snapshot": {"messageId": uid("snap", 1), "trackedFileBackups": {}, "timestamp": "2025-03-11T07:59:58.120Z"},
       "isSnapshotUpdate": False})
s.progress("2025-03-11T07:59:58.400Z", {"type": "hook_progress", "hookEvent": "SessionStart",
                                        "hookName": "SessionStart:startup", "command": "%USERPROFILE%\\.claude\\hooks\\start.cmd"},
           uid("hook", 1))
s.raw({"type": "queue-operation", "operation": "enqueue", "timestamp": "2025-03-11T08:00:00.001Z", "sessionId": main_id,
       "content": "Prépare le plan du rapport trimestriel, section « coûts »"})
s.raw({"type": "queue-operation", "operation": "dequeue", "timestamp": "2025-03-11T08:00:00.050Z", "sessionId": main_id})
s.user("2025-03-11T08:00:00.120Z", "Prépare le plan du rapport trimestriel, section « coûts »",
       thinkingMetadata={"maxThinkingTokens": 31999}, todos=[], permissionMode="default")
s.assistant(["2025-03-11T08:00:04.310Z", "2025-03-11T08:00:05.020Z", "2025-03-11T08:00:05.900Z"],
            [thinking("Je lis d'abord le fichier du rapport."), text("Je regarde le rapport existant."),
             tool("Read", "toolu_read_1", file_path=WIN + "\\rapport.md", limit=200)],
            "msg_main_1", "req_main_1", writes=2048)
s.tool_result("2025-03-11T08:00:06.005Z", "toolu_read_1",
              "     1→# Rapport trimestriel\n     2→\n     3→## Coûts — à compléter\n",
              {"type": "text", "file": {"filePath": WIN + "\\rapport.md", "numLines": 3}})
s.progress("2025-03-11T08:00:07.000Z", {"type": "bash_progress", "output": "\u001b[32mok\u001b[0m", "fullOutput": "ok",
                                        "elapsedTimeSeconds": 1, "totalLines": 1}, "toolu_bash_1")
s.assistant("2025-03-11T08:00:08.500Z",
            [tool("Bash", "toolu_bash_1", command="dir \"C:\\Users\\lea\\Documents\\Ostrane\"", description="Liste le dossier")],
            "msg_main_2", "req_main_2")
s.tool_result("2025-03-11T08:00:09.700Z", "toolu_bash_1", "Error: Exit code 1\nLe chemin d’accès spécifié est introuvable.",
              "Error: Exit code 1", is_error=True)
s.assistant("2025-03-11T08:00:12.000Z", [tool("Skill", "toolu_skill_1", skill="equipe:brief")], "msg_main_3", "req_main_3")
s.tool_result("2025-03-11T08:00:12.400Z", "toolu_skill_1", [text("Launching skill: equipe:brief")],
              {"success": True, "commandName": "equipe:brief"})
s.user("2025-03-11T08:00:12.390Z", [text("Base directory for this skill: C:\\Users\\lea\\.claude\\skills\\brief")],
       isMeta=True)  # a step back in time, as expanded skill prompts do
s.assistant("2025-03-11T08:00:20.000Z",
            [tool("Task", "toolu_task_1", description="Chercher les coûts", prompt="Trouve les coûts du trimestre",
                  subagent_type="Explore")], "msg_main_4", "req_main_4")
# A sub-agent's whole message, nested in a progress line.
s.progress("2025-03-11T08:00:21.000Z",
           {"message": {"type": "user", "message": {"role": "user", "content": [text("Trouve les coûts du trimestre")]},
                        "uuid": uid("nested", 1), "timestamp": "2025-03-11T08:00:21.000Z"},
            "normalizedMessages": [], "type": "agent_progress", "prompt": "Trouve les coûts du trimestre",
            "agentId": "a1b2c3d"}, "toolu_task_1")
s.progress("2025-03-11T08:00:30.000Z",
           {"message": {"type": "assistant", "message": {"role": "assistant", "content": [
               {"type": "tool_use", "id": "toolu_sub_9", "name": "Grep", "input": {"pattern": "coût"}}]},
               "uuid": uid("nested", 2), "timestamp": "2025-03-11T08:00:30.000Z"},
            "normalizedMessages": [], "type": "agent_progress", "prompt": "", "agentId": "a1b2c3d"}, "toolu_task_1")
s.tool_result("2025-03-11T08:02:00.000Z", "toolu_task_1", [text("Coûts : 12 400 € (voir couts.xlsx)")],
              {"status": "completed", "totalDurationMs": 99000})
s.raw({"type": "queue-operation", "operation": "enqueue", "timestamp": "2025-03-11T08:02:10.000Z", "sessionId": main_id,
       "content": "<task-notification>\n<task-id>b7636e2</task-id>\n<status>completed</status>\n"
                  "<summary>Background command \"tests\" completed (exit code 0)</summary>\n</task-notification>"})
s.raw({"type": "queue-operation", "operation": "remove", "timestamp": "2025-03-11T08:02:11.000Z", "sessionId": main_id})
s.user("2025-03-11T08:03:00.000Z", [text("[Request interrupted by user for tool use]")])
s.user("2025-03-11T08:03:30.000Z",
       "<command-message>equipe:recap is running…</command-message>\n<command-name>/equipe:recap</command-name>\n"
       "<command-args>ClientA</command-args>")
s.user("2025-03-11T08:03:31.000Z", [text("Résume la journée pour ClientA.")], isMeta=True)
s.assistant("2025-03-11T08:04:00.000Z", [text("Voici le plan 🚀 :\n1. Coûts\n2. Délais")], "msg_main_5", "req_main_5")
# The plan written into the report, then committed.
s.assistant("2025-03-11T08:04:10.000Z", [tool("Edit", "toolu_edit_1", file_path=WIN + "\\rapport.md",
                                              old_string="## Coûts — à compléter", new_string="## Coûts\n12 400 €")],
            "msg_main_6", "req_main_6")
s.tool_result("2025-03-11T08:04:11.000Z", "toolu_edit_1", "The file " + WIN + "\\rapport.md has been updated.",
              {"filePath": WIN + "\\rapport.md", "oldString": "## Coûts — à compléter", "newString": "## Coûts\n12 400 €",
               "originalFile": "# Rapport trimestriel\n\n## Coûts — à compléter\n",
               "structuredPatch": [{"oldStart": 1, "oldLines": 3, "newStart": 1, "newLines": 4,
                                    "lines": [" # Rapport trimestriel", " ", "-## Coûts — à compléter", "+## Coûts",
                                              "+12 400 €"]}],
               "userModified": False, "replaceAll": False})
s.assistant("2025-03-11T08:04:20.000Z", [tool("Bash", "toolu_git_1", command="git commit -am \"Plan du rapport\"",
                                              description="Enregistre le plan")], "msg_main_7", "req_main_7")
s.tool_result("2025-03-11T08:04:21.000Z", "toolu_git_1",
              "[main 3f9c2e1] Plan du rapport\n 1 file changed, 2 insertions(+), 1 deletion(-)",
              {"stdout": "[main 3f9c2e1] Plan du rapport\n 1 file changed, 2 insertions(+), 1 deletion(-)",
               "stderr": "", "interrupted": False, "isImage": False})
s.system("2025-03-11T08:04:01.000Z", subtype="stop_hook_summary", hookCount=1,
         hookInfos=[{"command": "%USERPROFILE%\\.claude\\hooks\\stop.cmd"}], hookErrors=[], preventedContinuation=False,
         stopReason="", hasOutput=False)
s.system("2025-03-11T08:04:01.500Z", subtype="turn_duration", durationMs=241380)
s.system("2025-03-11T08:04:02.000Z", "Running \u001b[1mPostToolUse:Edit\u001b[22m...")
s.user("2025-03-11T08:05:00.000Z",
       "<command-name>/compact</command-name>\n            <command-message>compact</command-message>\n"
       "            <command-args></command-args>")
s.system("2025-03-11T08:05:20.000Z", "Conversation compacted", subtype="compact_boundary",
         compactMetadata={"trigger": "manual", "preTokens": 51234})
s.user("2025-03-11T08:05:21.000Z", "This session is being continued from a previous conversation.", isCompactSummary=True,
       isVisibleInTranscriptOnly=True)
s.user("2025-03-11T08:05:22.000Z", "<local-command-stdout>\u001b[2mCompacted\u001b[22m</local-command-stdout>")
s.raw({"type": "summary", "summary": "Plan du rapport trimestriel", "leafUuid": s.parent})
s.raw({"type": "permission-mode", "permissionMode": "acceptEdits", "sessionId": main_id})
s.raw({"type": "last-prompt", "lastPrompt": "Prépare le plan du rapport trimestriel, section « coûts »",
       "sessionId": main_id})
s.write(f"{PROJECT}/{main_id}.jsonl")

# Its sub-agent, under <session>/subagents/, with the parent's session id.
a = Session(main_id, WIN, "2.1.39", branch="", agent="a1b2c3d", sidechain=True)
a.user("2025-03-11T08:00:21.000Z", "Warmup")
a.assistant("2025-03-11T08:00:21.900Z", [text("Prêt.")], "msg_sub_0", "req_sub_0", model="claude-haiku-4-5-20251001")
a.user("2025-03-11T08:00:22.000Z", "Trouve les coûts du trimestre")
a.assistant("2025-03-11T08:00:30.000Z", [tool("Grep", "toolu_sub_9", pattern="coût", path=WIN, output_mode="content")],
            "msg_sub_1", "req_sub_1", model="claude-haiku-4-5-20251001")
a.tool_result("2025-03-11T08:00:31.000Z", "toolu_sub_9", "couts.xlsx:12 400 €", {"numFiles": 1})
a.assistant("2025-03-11T08:01:58.000Z", [text("Coûts : 12 400 € (voir couts.xlsx)")], "msg_sub_2", "req_sub_2",
            model="claude-haiku-4-5-20251001", searches=1)
a.write(f"{PROJECT}/{main_id}/subagents/agent-a1b2c3d.jsonl")
with open(os.path.join(root, PROJECT, main_id, "subagents", "agent-a1b2c3d.meta.json"), "w", encoding="utf-8") as f:
    f.write(dump({"agentType": "Explore", "description": "Chercher les coûts"}))
# A compaction agent.
c = Session(main_id, WIN, "2.1.39", branch="", agent="acompact-9f3e21", sidechain=True)
c.user("2025-03-11T08:05:01.000Z", "Your task is to create a detailed summary of the conversation so far.")
c.assistant("2025-03-11T08:05:19.000Z", [text("<summary>Plan du rapport, section coûts.</summary>")], "msg_cmp_1",
            "req_cmp_1")
c.write(f"{PROJECT}/{main_id}/subagents/agent-acompact-9f3e21.jsonl")
# A sub-agent file whose session file is not there.
o = Session(uid("orphan"), WIN, "2.1.38", branch="", agent="a9d8e7f", sidechain=True)
o.user("2025-03-10T16:00:00.000Z", "Relis les conclusions")
o.assistant("2025-03-10T16:00:09.000Z", [tool("Read", "toolu_o_1", file_path=WIN + "\\conclusions.md")], "msg_o_1",
            "req_o_1")
o.tool_result("2025-03-10T16:00:10.000Z", "toolu_o_1", "     1→Conclusions")
o.write(f"{PROJECT}/{uid('orphan')}/subagents/agent-a9d8e7f.jsonl")

# --- Long lines: an image and a large tool result ---------------------------
# Across midnight in Europe/Sofia (UTC+2): 21:40 to 22:20 UTC on 10 March.
img = base64.b64encode(hashlib.sha256(b"0").digest() * 7000).decode()  # ~300 KB of Base64
big = "\n".join(f"{i:6d}→ligne {i} du journal de facturation : montant {i * 7 % 1000},{i % 100:02d} €"
                for i in range(1, 1201))  # ~80 KB
l = Session(uid("long"), WIN, "2.1.42", branch="main")
l.user("2025-03-10T21:40:00.000Z", [text("Que montre cette capture ?"),
                                     {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": img}}])
l.assistant("2025-03-10T21:40:09.000Z", [text("Une facture de mars.")], "msg_l_1", "req_l_1")
l.assistant("2025-03-10T21:58:00.000Z", [tool("Read", "toolu_l_2", file_path=WIN + "\\facturation.log")], "msg_l_2",
            "req_l_2")
l.tool_result("2025-03-10T21:58:01.000Z", "toolu_l_2", big,
              {"type": "text", "file": {"filePath": WIN + "\\facturation.log", "content": big, "numLines": 1200}})
l.user("2025-03-10T22:10:00.000Z", "Et le total ?")
l.assistant("2025-03-10T22:20:00.000Z", [text("Le total est de 599 400 €.")], "msg_l_3", "req_l_3")
l.write(f"{PROJECT}/{uid('long')}.jsonl")

# --- Claude Code 2.1.114: attachments, Agent, entrypoint --------------------
n = Session(uid("attach"), "C:\\Users\\lea\\Projets\\outil", "2.1.114", branch="main")


def attachment(ts, body):
    n.n += 1
    u = uid(n.sid, "att", n.n)
    n.lines.append(dump({"parentUuid": n.parent, "isSidechain": False, "attachment": body, "type": "attachment",
                         "uuid": u, "timestamp": ts, "userType": "external", "entrypoint": "cli", "cwd": n.cwd,
                         "sessionId": n.sid, "version": n.version, "gitBranch": n.branch}))
    n.parent = u


attachment("2025-03-12T06:59:50.000Z", {"type": "hook_success", "hookName": "SessionStart:startup",
                                         "toolUseID": uid("att-hook"), "hookEvent": "SessionStart", "content": "",
                                         "stdout": "{\"hookSpecificOutput\": {}}\n", "stderr": "", "exitCode": 0,
                                         "command": "\"${CLAUDE_PLUGIN_ROOT}\\scripts\\start.cmd\"", "durationMs": 1203})
attachment("2025-03-12T06:59:51.000Z", {"type": "skill_listing", "content": "brief, recap, revue"})
n.user("2025-03-12T07:00:00.000000Z", "Compare les deux versions du devis")
n.assistant("2025-03-12T07:00:05.875917Z",
            [tool("Agent", "toolu_ag_1", description="Comparer", prompt="Compare devis-v1 et devis-v2",
                  subagent_type="general-purpose", name="comparateur")], "msg_n_1", "req_n_1", model="claude-opus-4-7")
attachment("2025-03-12T07:00:06.000Z", {"type": "task_reminder", "content": "Tâche en cours : comparer"})
n.tool_result("2025-03-12T07:03:00.000Z", "toolu_ag_1",
              [text("v2 ajoute la TVA"), {"type": "tool_reference", "tool_name": "Read"}], "User rejected tool use")
n.assistant("2025-03-12T07:03:10.000Z", [text("La v2 ajoute la TVA, à 20 %.")], "msg_n_2", "req_n_2",
            model="claude-opus-4-7")
n.assistant("2025-03-12T07:03:30.000Z", [tool("Bash", "toolu_n_git", command="git init && git commit -m devis")],
            "msg_n_3", "req_n_3", model="claude-opus-4-7")
n.tool_result("2025-03-12T07:03:31.000Z", "toolu_n_git", "[main (root-commit) 0a1b2c3] devis",
              {"stdout": "Initialized empty Git repository\n[main (root-commit) 0a1b2c3] devis\n 2 files changed",
               "stderr": "", "interrupted": False, "isImage": False})
n.raw({"type": "pr-link", "sessionId": n.sid, "prNumber": 42, "prUrl": "https://git.example/ostrane/outil/pull/42",
       "prRepository": "ostrane/outil", "timestamp": "2025-03-12T07:04:00.000Z"})
# A model reached through a proxy, which no price table knows.
n.assistant("2025-03-12T07:05:00.000Z", [text("Vérifié.")], "msg_n_4", "req_n_4", model="deepseek-v4-flash")
n.write(f"code/C--Users-lea-Projets-outil/{uid('attach')}.jsonl")

# --- Claude Code 2.0: the sub-agent file beside the session -----------------
t = Session(uid("v20"), "C:\\Users\\lea\\Projets\\outil", "2.0.31", branch="dev")
t.user("2025-03-12T09:00:00.000Z", [text("Ajoute un test pour l'export CSV")])
t.assistant("2025-03-12T09:00:03.000Z", [tool("Task", "toolu_t_1", description="Écrire le test", prompt="Écris le test",
                                              subagent_type="general-purpose")], "msg_t_1", "req_t_1",
            model="claude-sonnet-4-5-20250929")
t.tool_result("2025-03-12T09:04:00.000Z", "toolu_t_1", "Test ajouté : export_csv_test.py")
t.user("2025-03-12T09:05:00.000Z", [text("[Request interrupted by user]")])
t.write(f"code/C--Users-lea-Projets-outil/{uid('v20')}.jsonl")
ag = Session(uid("v20"), "C:\\Users\\lea\\Projets\\outil", "2.0.31", branch="dev", agent="7e6d5c4b", sidechain=True)
ag.user("2025-03-12T09:00:04.000Z", "Écris le test")
ag.assistant("2025-03-12T09:03:50.000Z", [tool("Write", "toolu_ag_w", file_path="C:\\Users\\lea\\Projets\\outil\\export_csv_test.py",
                                               content="def test_export():\n    assert True\n")],
             "msg_ag_1", "req_ag_1", model="claude-sonnet-4-5-20250929")
ag.tool_result("2025-03-12T09:03:51.000Z", "toolu_ag_w", "File created successfully",
               {"type": "create", "filePath": "C:\\Users\\lea\\Projets\\outil\\export_csv_test.py",
                "content": "def test_export():\n    assert True\n", "structuredPatch": []})
ag.write("code/C--Users-lea-Projets-outil/agent-7e6d5c4b.jsonl")

# --- Claude Code 1.0: sub-agent lines inline, the old command shape ---------
v = Session(uid("v10"), "C:\\Users\\lea\\Projets\\site", "1.0.33", branch=None)
v.user("2025-03-10T13:00:00.000Z", "Caveat: The messages below were generated by the user while running local commands.",
       isMeta=True)
v.user("2025-03-10T13:00:00.100Z", "<command-name>clear</command-name>\n            <command-message>clear</command-message>\n"
       "            <command-args></command-args>")
v.user("2025-03-10T13:00:01.000Z", "Corrige l'en-tête de la page d'accueil")
v.assistant("2025-03-10T13:00:04.000Z", [tool("Task", "toolu_v_1", description="Trouver l'en-tête",
                                              prompt="Trouve le fichier de l'en-tête")], "msg_v_1", "req_v_1",
            model="claude-sonnet-4-20250514")
v.user("2025-03-10T13:00:05.000Z", "Trouve le fichier de l'en-tête", sidechain=True)
v.assistant("2025-03-10T13:00:06.000Z", [tool("Glob", "toolu_v_2", pattern="**/header.*")], "msg_v_2", "req_v_2",
            model="claude-sonnet-4-20250514", sidechain=True)
v.tool_result("2025-03-10T13:00:06.500Z", "toolu_v_2", "C:\\Users\\lea\\Projets\\site\\header.html")
v.tool_result("2025-03-10T13:00:05.500Z", "toolu_v_1", "header.html")  # written after, stamped before
v.assistant("2025-03-10T13:01:00.000Z", [tool("MultiEdit", "toolu_v_3", file_path="C:\\Users\\lea\\Projets\\site\\header.html",
                                              edits=[{"old_string": "Acceuil", "new_string": "Accueil"}])],
            "msg_v_3", "req_v_3", model="claude-sonnet-4-20250514")
v.tool_result("2025-03-10T13:01:01.000Z", "toolu_v_3", "Applied 1 edit", {"edits": 1})
v.assistant("2025-03-10T13:01:03.000Z", [tool("Write", "toolu_v_5", file_path="C:\\Users\\lea\\Projets\\site\\notes.txt",
                                              content="en-tête corrigé")], "msg_v_5", "req_v_5",
            model="claude-sonnet-4-20250514")
v.tool_result("2025-03-10T13:01:04.000Z", "toolu_v_5", "File created successfully",
              {"type": "create", "filePath": "C:\\Users\\lea\\Projets\\site\\notes.txt", "content": "en-tête corrigé"})
v.assistant("2025-03-10T13:01:05.000Z", [text("En-tête corrigé : « Accueil ».")], "msg_v_4", "req_v_4",
            model="claude-sonnet-4-20250514")
v.write(f"code/C--Users-lea-Projets-site/{uid('v10')}.jsonl")

# --- The desktop application's agent mode: a descriptor and its session -----
sid = "local_" + uid("cowork")
org = "cowork/" + uid("acct") + "/" + uid("org")
os.makedirs(os.path.join(root, org), exist_ok=True)
with open(os.path.join(root, org, sid + ".json"), "w", encoding="utf-8") as f:
    f.write(dump({"sessionId": sid, "processName": "calm-owl", "userSelectedFolders": [
        "C:\\Users\\lea\\Documents\\Ostrane\\ClientB\\challenge-2\\Lea"], "createdAt": 1741687200000}))
w = Session(uid("cowork-session"), "/sessions/calm-owl", "2.1.39", branch=None)
w.user("2025-03-11T11:00:00.000Z", "Rédige la synthèse de l'atelier client")
w.assistant("2025-03-11T11:00:30.000Z", [tool("Read", "toolu_w_1", file_path="/sessions/calm-owl/mnt/Lea/atelier.docx")],
            "msg_w_1", "req_w_1", model="claude-sonnet-4-5-20250929")
w.tool_result("2025-03-11T11:00:31.000Z", "toolu_w_1", "[document]")
w.assistant("2025-03-11T11:04:00.000Z", [text("Synthèse rédigée.")], "msg_w_2", "req_w_2",
            model="claude-sonnet-4-5-20250929")
w.write(f"{org}/{sid}/.claude/projects/-sessions-calm-owl/{uid('cowork-session')}.jsonl")

# --- A resumed session: its first lines copy the earlier session's, instants
# and all, before it goes on ---------------------------------------------------
r = Session(uid("resumed"), WIN, "2.1.39", branch="")
for line in s.lines:
    obj = json.loads(line)
    if obj.get("type") in ("assistant", "user") and obj.get("timestamp", "") < "2025-03-11T08:04:30":
        obj["sessionId"] = r.sid
        r.raw(obj)
r.user("2025-03-11T09:30:00.000Z", "Ajoute les délais au plan")
r.assistant(["2025-03-11T09:30:05.000Z", "2025-03-11T09:30:06.000Z"],
            [text("J'ajoute les délais."), tool("Edit", "toolu_r_1", file_path=WIN + "\\rapport.md", old_string="2. Délais",
                                                   new_string="2. Délais : fin avril")],
            "msg_r_1", "req_r_1", model="claude-opus-4-6", writes=512)
r.tool_result("2025-03-11T09:30:07.000Z", "toolu_r_1", "The file has been updated.",
              {"filePath": WIN + "\\rapport.md", "structuredPatch": [
                  {"oldStart": 5, "oldLines": 1, "newStart": 5, "newLines": 1, "lines": ["-2. Délais", "+2. Délais : fin avril"]}]})
r.write(f"{PROJECT}/{uid('resumed')}.jsonl")

# --- An empty session file, as the application leaves some -----------------
open(os.path.join(root, PROJECT, uid("empty") + ".jsonl"), "w").close()
