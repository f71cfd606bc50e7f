import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { useState } from "react";
import { CommandPalette } from "./CommandPalette";
import { useMeetingsStore, type Meeting } from "../../shared/meetings/meetings-store";
import { useDocumentsStore } from "../../documents/store";
import { useTasksStore } from "../../tasks/tasks-store";
import { useAskStore } from "../../ask/store";
import { useRecordLauncherStore } from "../../shared/meetings/launcher-store";

const meeting = (id: string, title: string) => ({ id, title, status: "done", created_at: "2026-01-01T00:00:00Z", workspace_id: null }) as Meeting;

let setOpen: (open: boolean) => void = () => undefined;
const onOpenChange = vi.fn();

function Host() {
  const [open, set] = useState(false);
  setOpen = set;
  return (
    <CommandPalette
      open={open}
      onOpenChange={(next) => {
        onOpenChange(next);
        set(next);
      }}
    />
  );
}

function mount() {
  const router = createMemoryRouter([{ path: "*", element: <Host /> }], { initialEntries: ["/start"] });
  render(<RouterProvider router={router} />);
  return router;
}

const search = () => screen.getByRole("combobox");
const selected = () => screen.getByRole("option", { selected: true }).getAttribute("data-palette-id");
const shown = () => screen.getAllByRole("option").map((o) => o.getAttribute("data-palette-id"));
const key = (k: string) => fireEvent.keyDown(search(), { key: k });
const type = (text: string) => fireEvent.change(search(), { target: { value: text } });

const loadMeetings = vi.fn(async () => undefined);
const loadDocuments = vi.fn(async () => undefined);
const loadTasks = vi.fn(async () => undefined);

beforeEach(() => {
  vi.clearAllMocks();
  useMeetingsStore.setState({ meetings: [], loadMeetings });
  useDocumentsStore.setState({ documents: [], loadDocuments });
  useTasksStore.setState({ tasks: [], load: loadTasks });
  useAskStore.setState({ open: false });
  useRecordLauncherStore.setState({ isOpen: false, defaultTitle: "left over" });
});
afterEach(cleanup);

describe("the command palette", () => {
  test("each opening loads missing meetings and documents, never tasks, and starts afresh", () => {
    mount();
    expect(screen.queryByRole("combobox")).toBeNull();
    act(() => setOpen(true));
    expect(screen.getByRole("dialog", { name: "Command palette" })).toBeTruthy();
    expect(document.activeElement).toBe(search());
    expect(search().getAttribute("placeholder")).toBe("Search meetings, people, docs, tasks… or type to Ask Pendro");
    expect([loadMeetings.mock.calls.length, loadDocuments.mock.calls.length, loadTasks.mock.calls.length]).toEqual([1, 1, 0]);

    type("set");
    key("ArrowDown");
    expect(selected()).toBe("nav-settings");
    act(() => setOpen(false));
    useMeetingsStore.setState({ meetings: [meeting("a", "Standup")] });
    act(() => setOpen(true));
    expect((search() as HTMLInputElement).value).toBe("");
    expect(selected()).toBe("action-record");
    expect(shown()).toHaveLength(13);
    expect([loadMeetings.mock.calls.length, loadDocuments.mock.calls.length, loadTasks.mock.calls.length]).toEqual([1, 2, 0]);
  });

  test.each([
    ["Linux x86_64", "Ctrl+K"],
    ["MacIntel", "Cmd+K"],
  ])("on %j the footer's key hint reads %s", (platform, hint) => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    mount();
    act(() => setOpen(true));
    expect(screen.getByText(hint)).toBeTruthy();
    vi.restoreAllMocks();
  });

  test("arrows move the selection within the list, typing goes back to the top", () => {
    mount();
    act(() => setOpen(true));
    key("ArrowUp");
    expect(selected()).toBe("action-record");
    for (let i = 0; i < 20; i++) key("ArrowDown");
    expect(selected()).toBe("nav-extend");
    type("admin");
    expect(shown()).toEqual(["action-ask", "nav-ws", "nav-settings", "nav-extend"]);
    expect(selected()).toBe("action-ask");
    key("ArrowDown");
    key("ArrowDown");
    key("ArrowDown");
    key("ArrowDown");
    expect(selected()).toBe("nav-extend");
  });

  test("the list follows the stores while open", () => {
    mount();
    act(() => setOpen(true));
    type("standup");
    expect(shown()).toEqual(["action-ask"]);
    act(() =>
      useTasksStore.setState({
        tasks: [
          {
            id: "t",
            title: "Standup notes",
            notes: null,
            source: "manual",
            sourceLabel: "You added this",
            dueIsDateOnly: false,
            priority: "medium",
            status: "open",
            syncedToCalendar: false,
          },
        ],
      }),
    );
    expect(shown()).toEqual(["action-ask", "tsk-t"]);
  });

  test("Enter navigates to the selected entry and closes", async () => {
    const router = mount();
    act(() => setOpen(true));
    type("tasks");
    key("ArrowDown");
    expect(selected()).toBe("nav-tasks");
    await act(async () => key("Enter"));
    expect(router.state.location.pathname).toBe("/tasks");
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
    expect(screen.queryByRole("combobox")).toBeNull();
  });

  test("hovering selects, clicking runs: the record entry opens the launcher without a title", async () => {
    const router = mount();
    act(() => setOpen(true));
    const record = screen.getAllByRole("option")[0]!;
    fireEvent.mouseMove(screen.getAllByRole("option")[4]!);
    expect(selected()).toBe("nav-meetings");
    fireEvent.mouseMove(record);
    expect(selected()).toBe("action-record");
    await act(async () => fireEvent.click(record));
    expect(useRecordLauncherStore.getState()).toMatchObject({ isOpen: true, defaultTitle: null });
    expect(router.state.location.pathname).toBe("/start");
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
  });

  test("Enter on the ask entry sends the query and opens the drawer", async () => {
    const sendAndOpen = vi.fn();
    useAskStore.setState({ sendAndOpen });
    mount();
    act(() => setOpen(true));
    type("  Budget  ");
    expect(screen.getAllByRole("option")[0]!.textContent).toBe('Ask Pendro: "budget"');
    await act(async () => key("Enter"));
    expect(sendAndOpen).toHaveBeenCalledExactlyOnceWith("budget");
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
  });

  test("groups are headed by their category", () => {
    mount();
    act(() => setOpen(true));
    const groups = screen
      .getAllByRole("group")
      .map((g) => [
        g.getAttribute("aria-labelledby") && document.getElementById(g.getAttribute("aria-labelledby")!)?.textContent,
        g.querySelectorAll("[role=option]").length,
      ]);
    expect(groups).toEqual([
      ["Actions", 2],
      ["Navigate", 8],
      ["Admin", 3],
    ]);
  });
});
