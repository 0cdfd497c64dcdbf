import { Server } from 'lucide-preact';
import {
  siAlmalinux,
  siCentos,
  siDebian,
  siFedora,
  siOpensuse,
  siRedhat,
  siRockylinux,
  siSuse,
  siUbuntu,
  type SimpleIcon,
} from 'simple-icons';

const BRANDS: Record<string, SimpleIcon> = {
  ubuntu: siUbuntu,
  debian: siDebian,
  fedora: siFedora,
  opensuse: siOpensuse,
  sles: siSuse,
  rhel: siRedhat,
  centos: siCentos,
  rocky: siRockylinux,
  almalinux: siAlmalinux,
};

const ALIASES: Record<string, string> = {
  redhat: 'rhel',
  'opensuse-leap': 'opensuse',
  'opensuse-tumbleweed': 'opensuse',
};

/** The brand name for a distribution identifier, or empty when it has no icon of its own. */
export function distroBrand(id: string): string {
  const key = ALIASES[id] ?? id;
  return key in BRANDS ? key : '';
}

export function DistroIcon({ id }: { id: string }) {
  const brand = distroBrand(id);
  if (brand === '') return <Server class="distro-icon" aria-hidden="true" data-brand="generic" />;
  const icon = BRANDS[brand];
  return (
    <svg class="distro-icon" viewBox="0 0 24 24" aria-hidden="true" data-brand={brand} fill={`#${icon.hex}`}>
      <path d={icon.path} />
    </svg>
  );
}
