import logoUrl from '../assets/norvex-logo.svg';
import mascotUrl from '../assets/pelko.svg';

export function Logo() {
  return <img class="logo" src={logoUrl} alt="" width={32} height={32} />;
}

export function Mascot({ small = false }: { small?: boolean }) {
  return (
    <img
      class={small ? 'mascot mascot-small' : 'mascot'}
      src={mascotUrl}
      alt="Pelko the Norvex wizard"
      width={small ? 56 : 180}
      height={small ? 62 : 198}
    />
  );
}

export function ExternalLink({ href, children }: { href: string; children: preact.ComponentChildren }) {
  return (
    <a href={href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}
