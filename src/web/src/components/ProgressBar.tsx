// A bar with the ARIA role progressbar: determinate with aria-valuenow (0..100) where the
// value is known, indeterminate (no aria-valuenow, a moving stripe) where it is not.
export function ProgressBar({
  value,
  label,
  valueText,
  className = '',
}: {
  value: number | null;
  label: string;
  valueText?: string;
  className?: string;
}) {
  const known = value !== null;
  const now = known ? Math.round(Math.min(100, Math.max(0, value))) : undefined;
  return (
    <div
      class={`bar${known ? '' : ' bar-indeterminate'}${className === '' ? '' : ` ${className}`}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={now}
      aria-valuetext={valueText}
    >
      <div class="bar-fill" style={known ? { width: `${value}%` } : undefined} />
    </div>
  );
}
