const MB = 1024 * 1024;

const megabytes = (bytes: number) => (bytes / MB).toFixed(1);

/** The download's percentage (null without a total) and the figures shown beside the bar. */
export function downloadFigures(downloaded: number, total: number | null): { percent: number | null; text: string } {
  if (total === null || total <= 0) return { percent: null, text: `${megabytes(downloaded)} MB` };
  const percent = Math.min(100, Math.round((downloaded / total) * 100));
  return { percent, text: `${percent}% · ${megabytes(downloaded)}/${megabytes(total)} MB` };
}
