// Where a task is shown: on the tasks page, as the action item it came from
// when there is one (that row stands for it), else as its own row.

export const taskHighlightId = (task: { id: string; sourceActionItemId?: string | undefined }): string => task.sourceActionItemId ?? task.id;

/** The tasks page, scrolled to the task's row and flashing it. */
export const tasksPageLink = (task: { id: string; sourceActionItemId?: string | undefined }): string =>
  `/tasks?highlight=${encodeURIComponent(taskHighlightId(task))}`;
